// The C test of the device's bundle reader, compiled as C++.
#include "bundle_languages.c"
