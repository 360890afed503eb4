// Values of the Windows resources. Macros, not constants: the resource compiler's
// preprocessor reads this file as well as the tests and the Windows test host.
#pragma once

/* File and product version 12.0.0.404. */
#define MATTRIM_VERSION_MAJOR 12
#define MATTRIM_VERSION_MINOR 0
#define MATTRIM_VERSION_PATCH 0
#define MATTRIM_VERSION_BUILD 404
#define MATTRIM_VERSION_TEXT "12.0"

#define MATTRIM_FILE_FLAGS_MASK 0x3F
#define MATTRIM_FILE_OS 0x00000004 /* 32-bit Windows */
#define MATTRIM_FILE_TYPE 2        /* dynamic library */

/* U.S. English with code page 1252: the string table's name and the translation. */
#define MATTRIM_STRING_TABLE "040904e4"
#define MATTRIM_LANGUAGE 0x0409
#define MATTRIM_CODE_PAGE 1252

#define MATTRIM_COMPANY_NAME "The Mattrim developers"
#define MATTRIM_FILE_DESCRIPTION "Lumetra Plug-in"
#define MATTRIM_INTERNAL_NAME "Mattrim"
#define MATTRIM_LEGAL_COPYRIGHT "Copyright 2024 The Mattrim developers."
#define MATTRIM_ORIGINAL_FILENAME "Mattrim.lmx"
#define MATTRIM_PRODUCT_NAME "Corvane Lumetra"

#define MATTRIM_DESCRIPTOR_TYPE "PIPL"
#define MATTRIM_DESCRIPTOR_ID 16000
#define MATTRIM_VERSION_ID 1
#define MATTRIM_MANIFEST_ID 2
