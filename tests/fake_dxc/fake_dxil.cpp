// A stand-in for the shader compiler's validator library, "libdxil.so": loaded first, as the
// real one is, and otherwise unused.
extern "C" __attribute__((visibility("default"))) int fakeDxilLoaded() { return 1; }
