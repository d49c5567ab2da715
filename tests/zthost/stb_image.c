/* stb's image reader, for the tests that read zthost's PNG frames back. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
