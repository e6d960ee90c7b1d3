/* A host that ends its process while a scan runs, without DeInit_Scan: the library ends its
 * threads on the way out and the process exits cleanly (the sanitizer builds check that
 * nothing the threads use is gone before them). */
#include <stdio.h>

#include "Korvex_MBus_Scan.h"

int main(void) {
    /* Nothing listens at this address: the scan waits for its time-outs. */
    static const char16_t gateway[] = {'1', '2', '7', '.', '0', '.', '0', '.', '2', '5', '4', 0};
    static const char16_t no_file[] = {0};
    TScanDataIn in = {0};
    in.ScanT = 1;
    in.Baud = 2400;
    in.CutAfter = 3;
    in.IP_COM = gateway;
    in.SaveXMLFile = no_file;
    if (Init_Scan() != 1) return 1;
    if (Start_Scan(in) != 1) return 2;
    if (In_Scan(NULL) != 1) return 3;
    puts("leaving with a scan running");
    return 0;
}
