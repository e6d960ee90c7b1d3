// Compiled as a lower layer that includes a header of a higher one: this must not build.
#include LAYER_PROBE_HEADER

int Layer_Probe() { return 0; }
