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

/* Result codes. Every export catches whatever fails inside it and then returns the code
 * given as "internal failure" below; nothing is ever thrown across this interface. */

/* ---- Library state and wired scan control ---- */

/* 1 created; 2 already initialised (nothing changes); 0 creation failed. */
KORVEX_API int32_t KORVEX_CALL Init_Scan(void);
/* 1 done (a running scan is ended, the engine and both lists freed); 0 no engine, or an
 * internal failure. */
KORVEX_API int32_t KORVEX_CALL DeInit_Scan(void);
/* 1 started; 2 no engine, or an internal failure; 3 a wired or wireless scan runs (nothing
 * else happens: no folder made, the wired list kept), or the engine refused the start. */
KORVEX_API int32_t KORVEX_CALL Start_Scan(TScanDataIn DataIn);
/* 1, whether or not a scan runs and also without an engine. */
KORVEX_API int32_t KORVEX_CALL Stop_Scan(void);
/* 1, whether or not a scan runs and also without an engine. */
KORVEX_API int32_t KORVEX_CALL Abort_Scan(void);
/* 1 a scan runs; 0 no scan runs (also without an engine, or on an internal failure).
 * Writes the number of records of the list of the most recently started kind of scan to
 * *Num_Slaves when Num_Slaves is not null. */
KORVEX_API int32_t KORVEX_CALL In_Scan(int32_t *Num_Slaves);
/* 1 filled; 0 no wired slave at Index, a null pointer or an internal failure (nothing is
 * written). */
KORVEX_API int32_t KORVEX_CALL Get_ID_MBus_Wired(int32_t Index, int32_t *Primary, int32_t *Secondary);
/* The version as major * 1000 + minor * 100 + patch (1012), at any time. */
KORVEX_API int32_t KORVEX_CALL Get_Version(void);

/* ---- Manufacturer text and wired configuration file ---- */

/* Three letters, NUL-terminated, valid until the same thread calls again; "???" on an
 * internal failure. */
KORVEX_API const char *KORVEX_CALL Get_Name_Manufacturer(int32_t num);
/* 1 written; 2 Device_Code is neither 20158 nor 20252; 3 the file's folder cannot be made;
 * 4 not written: no engine, no wired slave, the file to append to missing, unreadable, not a
 * regular file (a FIFO, a device or a folder is refused at once, never waited on) or larger
 * than 64 MB, saving failed, or an internal failure. */
KORVEX_API int32_t KORVEX_CALL Save_XML_Configuration(int32_t Device_Code, int32_t Reserved, int32_t Check_BCD,
                                                      const char16_t *File_Name, int32_t Mod_Start,
                                                      uint8_t Append);

/* ---- Wireless scan, meters and keys ---- */

/* The most meters one wireless scan keeps. Once the list holds this many, telegrams of
   meters not in it are dropped (no record, no callback), while the meters in it go on
   being updated; Num_MBus_Wireless_Device then returns this number. It is several times
   the meters one gateway can hear even in the densest building or on a drive-by reading,
   and it bounds what a transmitter sending ever new identities can make the library hold
   and write: for meters of twelve records about 20 MB, a scan result file of 40 MB and a
   configuration file of 30 MB, each written in about a third of a second; at worst, every
   telegram as long as the L-field allows (121 records each), about 150 MB, 330 MB and
   250 MB, written in 1 to 3 seconds.
   Saving takes little memory beside the list: the files are written as they are made,
   with 64 KB in hand. Save_Slaves_Wireless_XML holds the file's text, its size, until it
   is written (it writes after releasing the list, so that reception goes on). An append
   holds the file appended to; one not in the form the library writes (a file edited by
   hand or made by another program) is read as a document, which takes several times its
   size (4 times with pugixml on Linux, 16 times with MSXML as measured under wine). */
#define KORVEX_MAX_WIRELESS_METERS 10000

/* 1 started; 2 no engine, or an internal failure; 3 a wired or wireless scan runs, or the
 * engine refused the start. */
KORVEX_API int32_t KORVEX_CALL Start_Scan_Wireless(TScanWirelessDataIn DataIn);
/* 1, as Stop_Scan. */
KORVEX_API int32_t KORVEX_CALL Stop_Scan_Wireless(void);
/* 1, as Abort_Scan. */
KORVEX_API int32_t KORVEX_CALL Abort_Scan_Wireless(void);
/* 1 filled; 2 no meter at Index, a null pointer or an internal failure (nothing is
 * written). */
KORVEX_API int32_t KORVEX_CALL Get_ID_MBus_Wireless(int32_t Index, TSlaveWirelessID *Slave);
/* The number of meters in the wireless list (0 also on an internal failure). When New_Frame
 * is not null, *New_Frame becomes 1 if a telegram arrived since the last such call, else 0
 * (0 without an engine). */
KORVEX_API int32_t KORVEX_CALL Num_MBus_Wireless_Device(uint8_t *New_Frame);
/* 1 passed to the engine (whatever it makes of it: outside reception or for an unknown
 * Index the key is not used); 2 the key is null or not 32 characters; 3 a character is not one of
 * 0-9 A-F; 4 no engine, or an internal failure. */
KORVEX_API int32_t KORVEX_CALL Insert_MBus_Wireless_Key(int32_t Index, const char16_t *Key);

/* ---- Wireless files ---- */

/* 1 the writer ran (it reports no failure of its own); 2 no engine; 3 the path is empty, or
 * an internal failure. The path also becomes the one the running or the next wireless scan
 * writes at its end. */
KORVEX_API int32_t KORVEX_CALL Save_Slaves_Wireless_XML(const char16_t *File_Name);
/* 1 written; 2 Device_Code is not 20252; 3 the file's folder cannot be made; 4 not written:
 * no engine, no meter, the file to append to missing, unreadable, not a regular file or
 * larger than 64 MB (as for Save_XML_Configuration), saving failed (on Windows also when the
 * calling thread has not initialised COM and the file appended to is not one in the form the
 * library writes, which only a DOM reads), or an internal failure. */
KORVEX_API int32_t KORVEX_CALL Save_XML_Configuration_Wireless(int32_t Device_Code, int32_t Reserved,
                                                               int32_t Check_BCD, const char16_t *File_Name,
                                                               int32_t Mod_Start, uint8_t Append);


/* ==== Diagnostics: how a scan ended and why a record is or is not decoded ====
 *
 * An extension beside the eighteen functions above, which it leaves exactly as they are:
 * a host that does not call these functions sees no difference.
 *
 * Every structure starts with Size. The host sets it to the size of the structure as its
 * header declares it (sizeof); the library fills the fields that lie wholly inside those
 * bytes, leaves any bytes after them as they were, and sets Size to the number of bytes it
 * filled. A later version only adds fields at the end, so a host built against this header
 * keeps working with a newer library, and a newer host can tell from Size what an older
 * library filled. Sizes below the ones of this version (the KORVEX_*_SIZE_1 values) are
 * refused. Texts are NUL-terminated ASCII, English, at most 159 characters: they say what
 * happened and, where the installer can do something about it, what to do.
 *
 * Like every other export these never throw and never block for longer than a scan result
 * file takes to be written; they may be called from any thread, the callbacks included. */

/* The version of the extension interface (the diagnostics, and from version 2 the transports
   below), 2 for this header. A version only adds functions, fields and codes. */
#define KORVEX_DIAGNOSTICS_VERSION 2
KORVEX_API int32_t KORVEX_CALL Get_Diagnostics_Version(void);

/* ---- the outcome of the last scan of each kind ---- */

#define KORVEX_KIND_WIRED 1
#define KORVEX_KIND_WIRELESS 2

/* TScanOutcome.Ended: how the scan ended. */
#define KORVEX_ENDED_NONE 0          /* no scan of this kind since Init_Scan */
#define KORVEX_ENDED_RUNNING 1       /* the scan runs (the counters are live) */
#define KORVEX_ENDED_COMPLETED 2     /* wired: every address polled, or the search finished */
#define KORVEX_ENDED_STOPPED 3       /* ended by Stop_Scan (a reception ends only so) */
#define KORVEX_ENDED_ABORTED 4       /* ended by Abort_Scan */
#define KORVEX_ENDED_NOT_CONFIRMED 5 /* the gateway did not confirm its analyzer mode (wired) or its
                                        configuration mode (wireless): no answer, or another one */
#define KORVEX_ENDED_RADIO_SETUP 6   /* an exchange of the radio set-up or of a key loading failed:
                                        see Failed_Phase .. Failed_Answer */
#define KORVEX_ENDED_SOCKET 7        /* the socket could not be bound (for a reception: the local
                                        port is taken) or activated, so nothing reached the gateway */
#define KORVEX_ENDED_FAILURE 8       /* an internal failure (out of memory) ended the scan */
/* Only scans started by Start_Scan_Transport over a serial master or a TCP converter (version 2): */
#define KORVEX_ENDED_NO_DEVICE 9        /* the serial device does not exist */
#define KORVEX_ENDED_DEVICE_BUSY 10     /* the serial device is in use by another program */
#define KORVEX_ENDED_DEVICE_REFUSED 11  /* the serial device cannot be opened or set up (no permission,
                                           not a serial port, baud rate not supported): Text says which */
#define KORVEX_ENDED_NOT_CONNECTED 12   /* the TCP converter refused the connection, or did not accept
                                           it within the connect time-out, or its host does not resolve */
#define KORVEX_ENDED_CONNECTION_LOST 13 /* the converter closed the connection, or the serial device
                                           went away, during the scan: the slaves read so far are kept */

/* TScanOutcome.Failed_Phase, with KORVEX_ENDED_RADIO_SETUP. */
#define KORVEX_PHASE_MODULE_QUERY 1 /* the gateway's answer to the module type query */
#define KORVEX_PHASE_MODULE_SETUP 2 /* the radio module's set-up for the mode and channel */
#define KORVEX_PHASE_KEY_LOADING 3  /* the loading of a meter key into the module */

/* TScanOutcome.Gateway_Restored: whether the gateway confirmed the switch back to its normal
   service (out of analyzer mode, or out of configuration mode) at the end of the scan. */
#define KORVEX_RESTORE_NOT_TRIED 0     /* the scan runs, or none ran */
#define KORVEX_RESTORE_CONFIRMED 1     /* confirmed, after Restore_Attempts commands */
#define KORVEX_RESTORE_NOT_CONFIRMED 2 /* not confirmed after Restore_Attempts commands (at most 3):
                                          the gateway may still be in that mode and not serve its
                                          installation until it is restarted or switched back */

/* TScanOutcome.Result_File: the scan result file the scan writes at its end. */
#define KORVEX_FILE_NONE 0        /* no path was given */
#define KORVEX_FILE_PENDING 1     /* the scan runs: the file is written at its end */
#define KORVEX_FILE_WRITTEN 2     /* written (the file was replaced as a whole) */
#define KORVEX_FILE_NOT_WRITTEN 3 /* not written: Result_File_Text says why; an earlier file of
                                     that name is left as it was */

typedef struct TScanOutcome {
    uint32_t Size;             /* in: sizeof(TScanOutcome); out: the bytes filled */
    int32_t Kind;              /* KORVEX_KIND_*, as asked */
    int32_t Ended;             /* KORVEX_ENDED_* */
    int32_t Failed_Phase;      /* KORVEX_PHASE_*, 0 unless Ended is KORVEX_ENDED_RADIO_SETUP */
    int32_t Failed_Exchange;   /* the failed exchange: the number of the datagram the scan sent
                                  last before it failed, from 1 for the scan's first; 0 */
    int32_t Failed_State;      /* the scan machine's state that waited for the answer; 0 */
    int32_t Failed_Answer_Length; /* bytes of the answer that was refused; -1 when none came in
                                     time; 0 unless Ended is KORVEX_ENDED_RADIO_SETUP */
    uint8_t Failed_Answer[32]; /* the answer's first bytes (at most 32) */
    int32_t Gateway_Restored;  /* KORVEX_RESTORE_* */
    int32_t Restore_Attempts;  /* switch-back commands sent */
    int32_t Result_File;       /* KORVEX_FILE_* */
    int32_t Records;           /* slaves or meters in the list when the scan ended (now, while it runs) */
    /* Counters of this scan, from its start: */
    uint32_t Requests_Sent;       /* datagrams sent to the gateway (frames, commands, module bytes) */
    uint32_t Answers_Taken;       /* datagrams of the gateway taken as answers (not telegrams) */
    uint32_t Timeouts;            /* waits for an answer that ended without one */
    uint32_t Refused_Checksum;    /* wired answers refused for their checksum */
    uint32_t Refused_Length;      /* answers refused for their length or framing, datagrams longer
                                     than any answer, telegrams whose length disagrees with their
                                     L-field */
    uint32_t Refused_Sender;      /* datagrams from another address or port than the gateway's */
    uint32_t Collisions;          /* secondary selections answered by several slaves at once */
    uint32_t Telegrams_Received;  /* radio telegrams taken (whatever their meter's diagnosis) */
    uint32_t Telegrams_Dropped;   /* radio telegrams of new meters dropped, the list being full
                                     (KORVEX_MAX_WIRELESS_METERS) */
    char Text[160];               /* how the scan ended, in words */
    char Result_File_Text[160];   /* with KORVEX_FILE_NOT_WRITTEN: why; else empty */
} TScanOutcome;
#define KORVEX_SCAN_OUTCOME_SIZE_1 432

/* 1 filled; 2 no engine (before Init_Scan or after DeInit_Scan), or an internal failure;
 * 3 Outcome is null, its Size is below KORVEX_SCAN_OUTCOME_SIZE_1, or Kind is not one of
 * KORVEX_KIND_*. Waits while a scan that has just ended writes its scan result file, so that
 * what In_Scan's 0 is followed by is final. */
KORVEX_API int32_t KORVEX_CALL Get_Scan_Outcome(int32_t Kind, TScanOutcome *Outcome);

/* ---- why a wired slave's read-out is complete or cut ---- */

/* TSlaveDiagnosis.Code. */
#define KORVEX_SLAVE_COMPLETE 1    /* read out completely: its last telegram announced no more */
#define KORVEX_SLAVE_CUT_TIMEOUT 2 /* cut: the request for the telegram after Telegrams went unanswered */
#define KORVEX_SLAVE_CUT_LIMIT 3   /* cut: CutAfter telegrams read and the slave announced more */
#define KORVEX_SLAVE_CUT_REFUSED 4 /* cut: the answer after Telegrams was refused (Refusal says why) */
#define KORVEX_SLAVE_CUT_ENDED 5   /* cut: the scan was stopped or aborted while more was announced */

/* TSlaveDiagnosis.Refusal, with KORVEX_SLAVE_CUT_REFUSED. */
#define KORVEX_REFUSED_CHECKSUM 1 /* the checksum did not match */
#define KORVEX_REFUSED_FRAMING 2  /* not a long frame: start, length or stop bytes wrong */

typedef struct TSlaveDiagnosis {
    uint32_t Size;      /* in: sizeof(TSlaveDiagnosis); out: the bytes filled */
    int32_t Code;       /* KORVEX_SLAVE_* */
    int32_t Telegrams;  /* telegrams read from the slave (its records come from these) */
    int32_t Refusal;    /* KORVEX_REFUSED_*, 0 */
    char Text[160];     /* the state in words */
} TSlaveDiagnosis;
#define KORVEX_SLAVE_DIAGNOSIS_SIZE_1 176

/* For the slave at Index of the wired list (as Get_ID_MBus_Wired). 1 filled; 2 no slave at
 * Index, or an internal failure; 3 Diagnosis is null or its Size is below
 * KORVEX_SLAVE_DIAGNOSIS_SIZE_1. */
KORVEX_API int32_t KORVEX_CALL Get_Slave_Diagnosis(int32_t Index, TSlaveDiagnosis *Diagnosis);

/* ---- why a radio meter is or is not decoded ---- */

/* TMeterDiagnosis.Code: the judgement of the meter's last telegram, or of the key handed in
   since. */
#define KORVEX_METER_DECODED 1              /* its records were decoded (Cripted 0) */
#define KORVEX_METER_NO_KEY 2               /* encrypted in security mode 5, which the library or
                                               the module decrypts, and no key was handed in */
#define KORVEX_METER_KEY_PENDING 3          /* a key was handed in and no telegram has come since */
#define KORVEX_METER_WRONG_KEY 4            /* a key was handed in and a telegram that followed
                                               still did not decrypt to its 2F 2F check bytes */
#define KORVEX_METER_UNSUPPORTED_SECURITY 5 /* a security mode nothing here decrypts: Security_Mode */
#define KORVEX_METER_UNSUPPORTED_LAYOUT 6   /* a layout the library does not decode: CI, Inner_CI */
#define KORVEX_METER_INCOMPLETE 7           /* the telegram ended before its headers or inside a
                                               record (the records before it are decoded) */

typedef struct TMeterDiagnosis {
    uint32_t Size;         /* in: sizeof(TMeterDiagnosis); out: the bytes filled */
    int32_t Code;          /* KORVEX_METER_* */
    int32_t Security_Mode; /* of the last telegram's configuration word; -1 when it has none */
    int32_t CI;            /* the last telegram's CI field */
    int32_t Inner_CI;      /* after an extended link layer (CI 0x8C, 0x8D, 0x8F); -1 */
    uint32_t Telegrams;    /* telegrams of this meter taken during the scan */
    int32_t Key_Given;     /* 1 when a key was handed in and taken for this meter */
    int32_t Records;       /* records decoded from the last telegram, filler records included */
    double First_Heard;    /* local time of the first and the last telegram, as */
    double Last_Heard;     /* TSlaveWirelessID.DateTime (days since 30 December 1899) */
    char Text[160];        /* the diagnosis in words, with what to do */
} TMeterDiagnosis;
#define KORVEX_METER_DIAGNOSIS_SIZE_1 208

/* For the meter at Index of the wireless list (as Get_ID_MBus_Wireless). 1 filled; 2 no meter
 * at Index, or an internal failure; 3 Diagnosis is null or its Size is below
 * KORVEX_METER_DIAGNOSIS_SIZE_1. */
KORVEX_API int32_t KORVEX_CALL Get_Meter_Diagnosis(int32_t Index, TMeterDiagnosis *Diagnosis);

/* ==== Transports: a wired scan through a serial M-Bus master or an M-Bus/TCP converter ====
 *
 * Version 2 of the extension interface. Start_Scan reaches the bus through the gateway's UDP
 * analyzer mode only; Start_Scan_Transport starts the same wired scan (primary or secondary,
 * every option of TScanDataIn) over one of three transports:
 *
 *   the gateway     exactly as Start_Scan(DataIn);
 *   a serial master a USB or RS-232 M-Bus level converter, the device named by DataIn.IP_COM
 *                   ("/dev/ttyUSB0", "COM3"), at DataIn.Baud (300 to 38400) with Parity,
 *                   8 data bits, 1 stop bit, no flow control, opened for this library alone;
 *   a TCP converter a transparent M-Bus/TCP converter, host DataIn.IP_COM, port Tcp_Port; the
 *                   bus behind it runs at DataIn.Baud, which sizes the time-outs.
 *
 * The time-outs are those of the gateway path, from the baud rate (330 bit times + 450 ms
 * for an acknowledgement, 3245 bit times + 450 ms for a read-out); DataIn.RemoteTimeout adds
 * 10000 ms to each, for a converter far away over a slow network. An answer ends where the
 * line stays silent for 11 bit times plus 20 ms (serial: a USB converter hands its bytes on
 * in packets) or plus 100 ms (TCP).
 *
 * On a serial master or a TCP converter there is no analyzer mode: the scan begins at once
 * and ends without the gateway commands (Gateway_Restored stays KORVEX_RESTORE_NOT_TRIED).
 * The slaves' answers arrive as a byte stream, which the library cuts into frames by the
 * M-Bus frame rules (E5; 10 .. 16; 68 L L 68 .. 16) and a gap of silence, so that the scan,
 * the callbacks, the lists, the files and the diagnostics are the same as through a gateway.
 * Differences a host may see: an address or a selection nobody answers ends in its
 * time-out (a gateway reports it at once), so Timeouts counts them; several slaves
 * answering at once give garbled bytes, counted as a collision. Requests_Sent and
 * Answers_Taken count frames written and frames taken.
 *
 * The device is opened, or the connection made, by the scan's first step on the library's
 * own thread: Start_Scan_Transport returns at once, and a device or converter that cannot be
 * reached ends the scan with KORVEX_ENDED_NO_DEVICE .. KORVEX_ENDED_NOT_CONNECTED (In_Scan
 * then returns 0, Get_Scan_Outcome says why). The device is closed, or the connection
 * ended, when the scan ends. */

#define KORVEX_TRANSPORT_GATEWAY 0 /* the gateway's UDP analyzer mode (as Start_Scan) */
#define KORVEX_TRANSPORT_SERIAL 1  /* a serial M-Bus master */
#define KORVEX_TRANSPORT_TCP 2     /* a transparent M-Bus/TCP converter */

/* TScanTransport.Parity, serial only (M-Bus uses even parity). */
#define KORVEX_PARITY_EVEN 0
#define KORVEX_PARITY_NONE 1
#define KORVEX_PARITY_ODD 2

typedef struct TScanTransport {
    uint32_t Size;           /* in: sizeof(TScanTransport) */
    int32_t Transport;       /* KORVEX_TRANSPORT_* */
    int32_t Parity;          /* KORVEX_PARITY_*, serial only */
    int32_t Keep_Echo;       /* 0 (the default): many level converters send back every byte the
                                host sends; the echo of each request is recognised and discarded.
                                1: every byte is taken as received (a master that does not echo
                                needs nothing: without an echo nothing is discarded) */
    int32_t Tcp_Port;        /* the converter's TCP port, 1 to 65535, TCP only */
    int32_t Connect_TimeOut; /* ms the TCP connection may take, 0 for 3000, at most 60000 */
} TScanTransport;
#define KORVEX_SCAN_TRANSPORT_SIZE_1 24

/* 1 started (a device that cannot be opened, or a converter that cannot be reached, ends the
 * scan afterwards, see above); 2 no engine, or an internal failure; 3 a wired or wireless
 * scan runs, or the engine refused the start; 4 Transport is null, its Size is below
 * KORVEX_SCAN_TRANSPORT_SIZE_1, or a field is out of its range: an unknown transport or
 * parity, a baud rate outside 300 to 38400, a TCP port outside 1 to 65535, a connect
 * time-out outside 0 to 60000, or an empty IP_COM for a serial device or converter. With
 * KORVEX_TRANSPORT_GATEWAY the result is Start_Scan's. */
KORVEX_API int32_t KORVEX_CALL Start_Scan_Transport(TScanDataIn DataIn, const TScanTransport *Transport);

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

/* The diagnostic structures hold only 4-byte fields and two doubles at offsets that are
   multiples of 8, so that they are laid out alike on every target and by every compiler. */
KORVEX_STATIC_ASSERT(offsetof(TScanOutcome, Failed_Answer) == 28, "Failed_Answer");
KORVEX_STATIC_ASSERT(offsetof(TScanOutcome, Gateway_Restored) == 60, "Gateway_Restored");
KORVEX_STATIC_ASSERT(offsetof(TScanOutcome, Requests_Sent) == 76, "Requests_Sent");
KORVEX_STATIC_ASSERT(offsetof(TScanOutcome, Text) == 112, "TScanOutcome.Text");
KORVEX_STATIC_ASSERT(offsetof(TScanOutcome, Result_File_Text) == 272, "Result_File_Text");
KORVEX_STATIC_ASSERT(sizeof(TScanOutcome) == KORVEX_SCAN_OUTCOME_SIZE_1, "TScanOutcome size");
KORVEX_STATIC_ASSERT(offsetof(TSlaveDiagnosis, Text) == 16, "TSlaveDiagnosis.Text");
KORVEX_STATIC_ASSERT(sizeof(TSlaveDiagnosis) == KORVEX_SLAVE_DIAGNOSIS_SIZE_1, "TSlaveDiagnosis size");
KORVEX_STATIC_ASSERT(offsetof(TMeterDiagnosis, First_Heard) == 32, "First_Heard");
KORVEX_STATIC_ASSERT(offsetof(TMeterDiagnosis, Last_Heard) == 40, "Last_Heard");
KORVEX_STATIC_ASSERT(offsetof(TMeterDiagnosis, Text) == 48, "TMeterDiagnosis.Text");
KORVEX_STATIC_ASSERT(sizeof(TMeterDiagnosis) == KORVEX_METER_DIAGNOSIS_SIZE_1, "TMeterDiagnosis size");
KORVEX_STATIC_ASSERT(offsetof(TScanTransport, Connect_TimeOut) == 20, "Connect_TimeOut");
KORVEX_STATIC_ASSERT(sizeof(TScanTransport) == KORVEX_SCAN_TRANSPORT_SIZE_1, "TScanTransport size");

#endif /* KORVEX_MBUS_SCAN_H */
