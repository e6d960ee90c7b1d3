#include "decode/ust_label.h"

namespace korvex {

std::string UST_Label(const TVariable_MBus &var) {
    return "(U" + std::to_string(var.device) + "S" + std::to_string(var.storage_number) + "T" +
           std::to_string(var.tarif) + ")";
}

}  // namespace korvex
