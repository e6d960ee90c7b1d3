/* A tiny host built against the installed package: loads nothing by hand, links the library. */
#include <stdio.h>
#include <Korvex_MBus_Scan.h>

int main(void) {
    int32_t n = -1;
    if (Get_Version() != 1012) return 1;
    if (Init_Scan() != 1) return 2;
    In_Scan(&n);
    if (n != 0) return 3;
    if (DeInit_Scan() != 1) return 4;
    printf("version %d\n", (int)Get_Version());
    return 0;
}
