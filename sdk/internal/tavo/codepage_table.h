// The code-page table: configured value and ICU converter name of each
// code-page index (see tavosdk/codepage.h).
#ifndef TAVO_INTERNAL_CODEPAGE_TABLE_H
#define TAVO_INTERNAL_CODEPAGE_TABLE_H

#include <array>
#include <string_view>

#include "tavosdk/codepage.h"

namespace tavo {

// One row of the code-page table; the row's position in kCodePages is its code-page index.
struct CodePage {
  std::string_view value;  // configured value; empty: not configurable
  const char *converter;   // ICU converter name
};

// Rows are in index order, so the Nth row belongs to code-page index N. Several configured values
// share one converter ("tavo_mac_eng_euro"), so a converter name does not pick out a single index.
// More rows than CODEPAGE_INDEX_COUNT fail to compile; fewer leave the trailing rows with an empty
// value and a null converter. The last row, UTF-16, has an empty value, so it cannot be
// configured.
inline constexpr std::array<CodePage, CODEPAGE_INDEX_COUNT> kCodePages{{
    {"8", "UTF-8"},
    {"437", "tavo_win_english"},
    {"737", "tavo_win_greek"},
    {"850", "tavo_win_westeuro"},
    {"852", "tavo_win_latin2"},
    {"861", "tavo_win_icelandic"},
    {"866", "tavo_win_cyrillic"},
    {"932", "tavo_win_japanese"},
    {"936", "tavo_win_chinsimp"},
    {"949", "tavo_win_korean"},
    {"950", "tavo_win_chintrad"},
    {"1250", "tavo_win_easteuro_1250"},
    {"1251", "tavo_win_cyrillic_1251"},
    {"1252", "tavo_win_westeuro_1252"},
    {"1253", "tavo_win_greek_1253"},
    {"1437", "tavo_mac_eng_euro"},
    {"1737", "tavo_mac_greek"},
    {"1850", "tavo_mac_eng_euro"},
    {"1852", "tavo_mac_eng_euro"},
    {"1861", "tavo_mac_eng_euro"},
    {"1866", "tavo_mac_cyrillic"},
    {"1932", "tavo_mac_japanese"},
    {"1936", "tavo_mac_chinsimp"},
    {"1949", "tavo_mac_korean"},
    {"1950", "tavo_mac_chintrad"},
    {"11250", "tavo_mac_eng_euro"},
    {"11251", "tavo_mac_cyrillic"},
    {"11252", "tavo_mac_eng_euro"},
    {"11253", "tavo_mac_greek"},
    {"2932", "tavo_euc_japanese"},
    {"2936", "tavo_euc_chinsimp"},
    {"2949", "tavo_euc_korean"},
    {"2950", "tavo_euc_chintrad"},
    {"", "UTF-16"},
}};

}  // namespace tavo

#endif
