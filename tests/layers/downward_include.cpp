// Compiled as a higher layer that includes a header of a lower one: this must build.
#include LAYER_PROBE_HEADER

int Layer_Probe() { return 1; }
