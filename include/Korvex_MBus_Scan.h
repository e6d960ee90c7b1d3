/*
 * Korvex_MBus_Scan: finds the meters of a wired or wireless M-Bus installation through an
 * Ethernet gateway over UDP and writes what it found into XML files.
 *
 * C interface. All functions use the C calling convention (__cdecl on 32-bit Windows).
 * Text passed in is NUL-terminated UTF-16 (char16_t); the one text passed out
 * (Get_Name_Manufacturer) is NUL-terminated 8-bit text.
 * Yes/no fields and arguments count as set only when they equal 1.
 */
#ifndef KORVEX_MBUS_SCAN_H
#define KORVEX_MBUS_SCAN_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stddef.h>
#include <uchar.h>
#endif

#if defined(_WIN32)
#define KORVEX_CALL __cdecl
#if defined(KORVEX_BUILDING_LIBRARY)
#define KORVEX_API __declspec(dllexport)
#else
#define KORVEX_API __declspec(dllimport)
#endif
#else
#define KORVEX_CALL
#if defined(KORVEX_BUILDING_LIBRARY)
#define KORVEX_API __attribute__((visibility("default")))
#else
#define KORVEX_API
#endif
#endif

/* Wired progress callback: Event 1 begin, 2 address/slave done, 3 end; Scan_Kind 1 primary, 2 secondary. */
typedef void(KORVEX_CALL *TProc_Slave_List)(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind);

/* Wireless callback: index of the meter record created or refreshed by a telegram. */
typedef void(KORVEX_CALL *TProc_Wireless)(int32_t Index);

/* Argument record of Start_Scan: 40 bytes on 32-bit targets. */
typedef struct TScanDataIn {
    uint8_t ScanT;          /* 1 = primary address scan, anything else = secondary search */
    uint8_t Reserved;       /* not read */
    uint8_t AppReset;       /* 1 = application reset before reading each slave */
    uint8_t SNDNKE;         /* 1 = SND_NKE before reading each slave */
    int32_t Baud;           /* baud rate of the bus behind the gateway; sizes the time-outs */
    int32_t Par;            /* parity code; stored, no effect through the gateway */
    int32_t CutAfter;       /* most telegrams read from one slave */
    int32_t FixCField;      /* 1 = every request carries the same frame count bit */
    uint8_t FixCFieldValue; /* the fixed bit: 0 clear, other set */
    uint8_t Pad[3];
    int32_t RemoteTimeout;  /* 1 = add 10000 ms to every time-out */
    const char16_t *IP_COM; /* the gateway's IP address or host name */
    TProc_Slave_List Proc_Slave_List; /* or NULL */
    const char16_t *SaveXMLFile;      /* full path of the scan result file; may be empty */
} TScanDataIn;

/* Argument record of Start_Scan_Wireless: 28 bytes on 32-bit targets. */
typedef struct TScanWirelessDataIn {
    uint8_t Reserved[2];
    uint16_t Port;               /* UDP port of the gateway's wireless service, also the local port */
    int32_t wMBus_Mode;          /* 1 -> mode 5, 2 -> 15, 3 -> 17, 4 -> 11, other -> 1 */
    int32_t wMBus_Radio_Channel; /* passed on unchanged */
    int32_t RemoteTimeout;       /* 1 = add 10000 ms to every time-out */
    const char16_t *IP_COM;
    TProc_Wireless Proc_Wireless; /* or NULL; called on the network receive thread */
    const char16_t *SaveXMLFile;
} TScanWirelessDataIn;

/* Result record of Get_ID_MBus_Wireless: 40 bytes on every target, DateTime at offset 24.
   The library writes only the named fields; the padding keeps what the host put there. */
typedef struct TSlaveWirelessID {
    uint8_t Message_Type;
    uint8_t pad0;
    uint16_t LLA_Manufacturer;
    int32_t LLA_Address;
    uint8_t LLA_Version;
    uint8_t LLA_DeviceType;
    uint16_t ALA_Manufacturer;
    int32_t ALA_Address;
    uint8_t ALA_Version;
    uint8_t ALA_DeviceType;
    int8_t RSSI;
    uint8_t pad1[5];
#if defined(__cplusplus)
    alignas(8) double DateTime; /* days since 30 December 1899, fraction = time of day */
#elif defined(_MSC_VER)
    __declspec(align(8)) double DateTime;
#else
    _Alignas(8) double DateTime;
#endif
    uint8_t Cripted; /* 1 = the meter's data were not decoded */
    uint8_t pad2[7];
} TSlaveWirelessID;

/* Library state and wired scan control */
KORVEX_API int32_t KORVEX_CALL Init_Scan(void);
KORVEX_API int32_t KORVEX_CALL DeInit_Scan(void);
KORVEX_API int32_t KORVEX_CALL Start_Scan(TScanDataIn DataIn);
KORVEX_API int32_t KORVEX_CALL Stop_Scan(void);
KORVEX_API int32_t KORVEX_CALL Abort_Scan(void);
KORVEX_API int32_t KORVEX_CALL In_Scan(int32_t *Num_Slaves);
KORVEX_API int32_t KORVEX_CALL Get_ID_MBus_Wired(int32_t Index, int32_t *Primary, int32_t *Secondary);
KORVEX_API int32_t KORVEX_CALL Get_Version(void);

/* Manufacturer text and wired configuration file */
KORVEX_API const char *KORVEX_CALL Get_Name_Manufacturer(int32_t num);
KORVEX_API int32_t KORVEX_CALL Save_XML_Configuration(int32_t Device_Code, int32_t Reserved, int32_t Check_BCD,
                                                      const char16_t *File_Name, int32_t Mod_Start,
                                                      uint8_t Append);

/* Wireless scan, meters and keys */

/* The most meters one wireless scan keeps. Once the list holds this many, telegrams of
   meters not in it are dropped (no record, no callback), while the meters in it go on
   being updated; Num_MBus_Wireless_Device then returns this number. It is several times
   the meters one gateway can hear even in the densest building or on a drive-by reading,
   and it bounds what a transmitter sending ever new identities can make the library hold
   and write: for meters of a few records about 20 MB and a file of 10 MB, written in a
   quarter of a second; at worst, every telegram as long as the L-field allows, about
   500 MB and 250 MB. */
#define KORVEX_MAX_WIRELESS_METERS 10000

KORVEX_API int32_t KORVEX_CALL Start_Scan_Wireless(TScanWirelessDataIn DataIn);
KORVEX_API int32_t KORVEX_CALL Stop_Scan_Wireless(void);
KORVEX_API int32_t KORVEX_CALL Abort_Scan_Wireless(void);
KORVEX_API int32_t KORVEX_CALL Get_ID_MBus_Wireless(int32_t Index, TSlaveWirelessID *Slave);
KORVEX_API int32_t KORVEX_CALL Num_MBus_Wireless_Device(uint8_t *New_Frame);
KORVEX_API int32_t KORVEX_CALL Insert_MBus_Wireless_Key(int32_t Index, const char16_t *Key);

/* Wireless files */
KORVEX_API int32_t KORVEX_CALL Save_Slaves_Wireless_XML(const char16_t *File_Name);
KORVEX_API int32_t KORVEX_CALL Save_XML_Configuration_Wireless(int32_t Device_Code, int32_t Reserved,
                                                               int32_t Check_BCD, const char16_t *File_Name,
                                                               int32_t Mod_Start, uint8_t Append);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Record layouts are part of the interface: check them on every target. */
#if defined(__cplusplus)
#define KORVEX_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define KORVEX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, ScanT) == 0, "ScanT");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, AppReset) == 2, "AppReset");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, SNDNKE) == 3, "SNDNKE");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, Baud) == 4, "Baud");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, Par) == 8, "Par");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, CutAfter) == 12, "CutAfter");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, FixCField) == 16, "FixCField");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, FixCFieldValue) == 20, "FixCFieldValue");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, RemoteTimeout) == 24, "RemoteTimeout");
/* The pointers follow at 28 on 32-bit targets; 64-bit targets align them to 8 (from 32). */
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, IP_COM) == (sizeof(void *) == 4 ? 28 : 32), "IP_COM");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, Proc_Slave_List) == offsetof(TScanDataIn, IP_COM) + sizeof(void *),
                     "Proc_Slave_List");
KORVEX_STATIC_ASSERT(offsetof(TScanDataIn, SaveXMLFile) == offsetof(TScanDataIn, IP_COM) + 2 * sizeof(void *),
                     "SaveXMLFile");
KORVEX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(TScanDataIn) == 40, "TScanDataIn is 40 bytes on 32-bit");

KORVEX_STATIC_ASSERT(offsetof(TScanWirelessDataIn, Port) == 2, "Port");
KORVEX_STATIC_ASSERT(offsetof(TScanWirelessDataIn, wMBus_Mode) == 4, "wMBus_Mode");
KORVEX_STATIC_ASSERT(offsetof(TScanWirelessDataIn, wMBus_Radio_Channel) == 8, "wMBus_Radio_Channel");
KORVEX_STATIC_ASSERT(offsetof(TScanWirelessDataIn, RemoteTimeout) == 12, "RemoteTimeout");
KORVEX_STATIC_ASSERT(offsetof(TScanWirelessDataIn, IP_COM) == 16, "IP_COM");
KORVEX_STATIC_ASSERT(offsetof(TScanWirelessDataIn, Proc_Wireless) == 16 + sizeof(void *), "Proc_Wireless");
KORVEX_STATIC_ASSERT(offsetof(TScanWirelessDataIn, SaveXMLFile) == 16 + 2 * sizeof(void *), "SaveXMLFile");
KORVEX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(TScanWirelessDataIn) == 28, "TScanWirelessDataIn is 28 bytes on 32-bit");

KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, Message_Type) == 0, "Message_Type");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, LLA_Manufacturer) == 2, "LLA_Manufacturer");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, LLA_Address) == 4, "LLA_Address");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, LLA_Version) == 8, "LLA_Version");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, LLA_DeviceType) == 9, "LLA_DeviceType");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, ALA_Manufacturer) == 10, "ALA_Manufacturer");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, ALA_Address) == 12, "ALA_Address");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, ALA_Version) == 16, "ALA_Version");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, ALA_DeviceType) == 17, "ALA_DeviceType");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, RSSI) == 18, "RSSI");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, DateTime) == 24, "DateTime");
KORVEX_STATIC_ASSERT(offsetof(TSlaveWirelessID, Cripted) == 32, "Cripted");
KORVEX_STATIC_ASSERT(sizeof(TSlaveWirelessID) == 40, "TSlaveWirelessID is 40 bytes");

#endif /* KORVEX_MBUS_SCAN_H */
