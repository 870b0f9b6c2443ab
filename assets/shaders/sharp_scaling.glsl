#include "sharp.inc"

#ifdef FRAGMENT
void main() { result = vec4(SharpSample(), 1.0); }
#endif
