// Values of a data record: the number its data field codes, the BCD and power helpers, and
// the texts of the EN 13757-3 date/time types. Functions of the record's bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/record_bytes.h"
#include "decode/records.h"

namespace korvex {

int64_t Power_Of_Ten(int32_t n);
int64_t BCD_To_Int64(const TRecordBytes &record, int32_t n);  // first n data bytes
Text Two_Digit_Text(int32_t i);
long double Raw_Value(const TRecordBytes &record, uint8_t data_field, uint8_t lvar);
// The same for every data field but the 32-bit real (5), whose value is no whole number:
// the whole number the data field codes.
int64_t Raw_Whole(const TRecordBytes &record, uint8_t data_field, uint8_t lvar);
// Date/time text of the type a data field carries: 2 G, 3 J, 4 F, 6 I; empty otherwise.
Text Date_Time_Text(const TRecordBytes &record, uint8_t data_field);
// The same written at out (room for 32 characters); returns the length.
size_t Write_Date_Time_Text(const TRecordBytes &record, uint8_t data_field, char *out);

}  // namespace korvex
