/*
 * Holds the outline text that drawKorvelLogo() parses into a path.
 */
#include "LogoOutline.h"

const char* const korvelLogoOutline =
    "m 14.41 9.44 l 2030.60 9.44 2030.60 419.48 14.41 419.48 14.41 9.44 z";
