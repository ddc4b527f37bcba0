// The ICU data package of the code-page converters (built by this folder's
// CMakeLists.txt), embedded as read-only data under the library-internal
// symbol tavo_codepage_package. ICU wants its data 16-byte aligned.
#ifndef TAVO_CODEPAGE_PACKAGE
#error "TAVO_CODEPAGE_PACKAGE must name the converter package to embed"
#endif

asm(".pushsection .rodata.tavo_codepage_package, \"a\"\n"
    ".balign 16\n"
    ".globl tavo_codepage_package\n"
    ".hidden tavo_codepage_package\n"
    ".type tavo_codepage_package, %object\n"
    "tavo_codepage_package:\n"
    ".incbin \"" TAVO_CODEPAGE_PACKAGE
    "\"\n"
    ".size tavo_codepage_package, . - tavo_codepage_package\n"
    ".popsection\n");
