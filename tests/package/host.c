/* A tiny host built against the installed package: loads nothing by hand, links the library. */
#include <stdio.h>
#include <Korvex_MBus_Scan.h>

#include "korvex_version.h" /* of the build that was installed */

int main(void) {
    int32_t n = -1;
    if (Get_Version() != KORVEX_VERSION_NUMBER) return 1;
    if (Init_Scan() != 1) return 2;
    In_Scan(&n);
    if (n != 0) return 3;
    if (DeInit_Scan() != 1) return 4;
    printf("version %d\n", (int)Get_Version());
    return 0;
}
