// Where the headers and the data block of a wireless M-Bus telegram lie, by its CI field,
// and which telegrams have their data block decoded. Pure functions of the datagram bytes.
//
// Datagram: L, C, M M, A A A A, V, T, CI at 10, then what the CI announces; the last two
// bytes belong to the radio module (the last one is the signal strength), so the telegram
// proper ends at b[n - 3] for both makes. Nothing here reads past that end.
#pragma once

#include <cstdint>

#include "decode/diagnosis.h"

namespace korvex::wireless {

struct TAddress {
    uint16_t Manufacturer = 0;
    int32_t Address = 0;  // identification number, four bytes least significant first
    uint8_t Version = 0;
    uint8_t DeviceType = 0;
};

struct TTelegramLayout {
    // False when the datagram cannot carry the link layer and CI, or, for CI 0x72, the long
    // transport header that holds the identity: such a datagram is dropped.
    bool Usable = false;
    int32_t End = -1;  // position of the telegram's last byte, n - 3
    uint8_t CI = 0;
    int32_t Inner_CI = -1;    // CI 0x8C, 0x8D, 0x8F: the inner CI, -1 when not in the telegram
    TAddress Link;            // link layer, b[2..9]
    TAddress Application;     // the identity of the meter
    int32_t Data_Start = -1;  // start of the data block for the layouts that are decoded, else -1
    int32_t Mode_At = -1;     // position of the configuration word's high byte, -1 when not consulted
    bool Plain_72 = false;    // CI 0x72: decoded only when the block starts with 2F 2F
    bool Always = false;      // inner CI 0x78: no transport header, always decoded
    // The headers that the CI announces end inside the telegram.
    bool Headers_Complete() const { return Data_Start >= 0 && Data_Start - 1 <= End; }
};

TTelegramLayout Read_Layout(const uint8_t *b, int32_t n);

// A later telegram of CI 0x8D or 0x8F whose inner CI is none of 0x72, 0x78, 0x7A leaves a
// known meter's record as it is.
bool Leaves_Record_Untouched(const TTelegramLayout &t);

// CI 0x8C with inner CI 0x7A, security bits 0x01 and 0x04 in the configuration word's high
// byte, and a block that does not already start with 2F 2F: the library decrypts it.
bool Qualifies_For_Decryption(const uint8_t *b, const TTelegramLayout &t);
// The mode 5 initialisation vector (link-layer address, then the access number eight times)
// and the length (16 x high nibble of the configuration word's low byte), from b[18].
void Mode5_IV(const uint8_t *b, uint8_t iv[16]);
int32_t Mode5_Length(const uint8_t *b);

// The decode decision on the (possibly decrypted) bytes with its reason: Decoded when the data
// block from Data_Start to End is decoded, else why the telegram is marked Cripted.
// `key_given` tells an encrypted block that no key was tried on (No_Key) from one that a key
// did not decrypt (Wrong_Key). Whether the records end inside the telegram is the caller's to
// add (the parser's walk).
TRadioJudgement Judge_Telegram(const uint8_t *b, const TTelegramLayout &t, bool key_given);


// Local date and time as days since 30 December 1899, the fraction being the time of day.
double Days_Since_1899(int year, int month, int day, int hour, int minute, int second, int millisecond);

}  // namespace korvex::wireless
