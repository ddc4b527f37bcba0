// Share records without a unit: the checks a share must pass before it can
// reach smb.conf, the stored form word by word, the type words of
// smb.conf, list de-duplication and section names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "tavo/share_db.h"
#include "tavosdk/base.h"
#include "tavosdk/share.h"

namespace {

// Defaults that pass every check: each case edits only the fields it tests, so a refusal can be
// traced to that edit.
struct ShareFields {
  const char *name = "Public";
  const char *comment = "";
  const char *path = "/volume1/public";
  const char *invalid = "";
  const char *write = "";
  const char *read = "";
  int type = TAVO_SHARE_READ_WRITE;
  int browseable = 1;
};

// The result owns nothing; its pointers alias the caller's strings (literals here), so it lives
// only as long as they do and must never be written through or freed.
TAVOSHARE Template(const ShareFields &s) {
  TAVOSHARE t{};
  t.szName = const_cast<char *>(s.name);
  t.szComment = const_cast<char *>(s.comment);
  t.szPath = const_cast<char *>(s.path);
  t.szInvalidUsers = const_cast<char *>(s.invalid);
  t.szWriteList = const_cast<char *>(s.write);
  t.szReadList = const_cast<char *>(s.read);
  t.fType = s.type;
  t.browseable = s.browseable;
  return t;
}

// error is the code TLIBErrGet must report when TAVOShareAlloc refuses the share; 0 means a share
// is expected.
struct AllocCase {
  const char *name;
  ShareFields fields;
  int error;  // 0: accepted
};

class ShareAlloc : public ::testing::TestWithParam<AllocCase> {};

TEST_P(ShareAlloc, ChecksTheShare) {
  const AllocCase &c = GetParam();
  const TAVOSHARE t = Template(c.fields);
  // Clearing the code first keeps a value left over from an earlier case from matching the
  // expected error.
  TLIBErrSetCode(0);
  tavo::SharePtr share(TAVOShareAlloc(&t));
  if (c.error != 0) {
    EXPECT_EQ(share, nullptr);
    EXPECT_EQ(TLIBErrGet(), c.error);
    return;
  }
  // On failure the error code is printed in hex to show why the share was refused.
  ASSERT_NE(share, nullptr) << std::hex << TLIBErrGet();
  EXPECT_STREQ(share->szName, c.fields.name);
  EXPECT_STREQ(share->szComment, c.fields.comment);
  EXPECT_STREQ(share->szPath, c.fields.path);
  EXPECT_STREQ(share->szWriteList, c.fields.write);
  EXPECT_EQ(share->fType, c.fields.type);
  // A fresh allocation is exactly as large as the record it holds; only a reused block may be
  // larger.
  EXPECT_EQ(share->cbAlloc, share->size);
  // The empty strings share the block's last byte.
  const char *last = reinterpret_cast<const char *>(share.get()) + share->size - 1;
  EXPECT_EQ(*last, '\0');
  // Only the comment is checked here because it is the field the cases leave empty most often;
  // "lists_and_comment" is the one case that sets it.
  if (*c.fields.comment == '\0') {
    EXPECT_EQ(share->szComment, last);
  }
}

// Starts from the defaults and applies one edit, so each case lists only its differences; the
// captureless lambdas convert to this function pointer.
ShareFields With(void (*edit)(ShareFields &)) {
  ShareFields s;
  edit(s);
  return s;
}

// The name limit counts characters: 32 accepted, 33 refused, and 32 non-ASCII characters pass
// although their UTF-8 form is over 64 bytes. A line feed or carriage return would end the
// smb.conf line early and a trailing backslash would join it to the next, so both are refused in
// the comment, path and user lists.
INSTANTIATE_TEST_SUITE_P(
    Share, ShareAlloc,
    ::testing::Values(
        AllocCase{"plain", {}, 0},
        AllocCase{"lists_and_comment", With([](ShareFields &s) {
                    s.comment = "Family photos";
                    s.write = "alice,@staff";
                    s.read = "bob";
                  }),
                  0},
        AllocCase{"name_of_32_characters",
                  With([](ShareFields &s) { s.name = "abcdefghijklmnopqrstuvwxyz012345"; }), 0},
        AllocCase{"name_of_32_non_ascii_characters",
                  With([](ShareFields &s) { s.name = "ééééééééééééééééééééééééééééééé日"; }), 0},
        AllocCase{"name_of_33_characters",
                  With([](ShareFields &s) { s.name = "abcdefghijklmnopqrstuvwxyz0123456"; }),
                  ERR_SHARE_NAME_INVALID},
        AllocCase{"name_beginning_with_a_dash", With([](ShareFields &s) { s.name = "-x"; }),
                  ERR_SHARE_NAME_INVALID},
        AllocCase{"name_ending_with_a_space", With([](ShareFields &s) { s.name = "x "; }),
                  ERR_SHARE_NAME_INVALID},
        AllocCase{"name_closing_its_header", With([](ShareFields &s) { s.name = "a]b"; }),
                  ERR_SHARE_NAME_INVALID},
        AllocCase{"empty_name", With([](ShareFields &s) { s.name = ""; }), ERR_SHARE_NAME_INVALID},
        AllocCase{"relative_path", With([](ShareFields &s) { s.path = "volume1/x"; }),
                  ERR_SHARE_PATH_INVALID},
        AllocCase{"empty_path", With([](ShareFields &s) { s.path = ""; }), ERR_SHARE_PATH_INVALID},
        AllocCase{"negative_type", With([](ShareFields &s) { s.type = -1; }), ERR_BAD_PARAMETER},
        AllocCase{"comment_with_a_line_feed",
                  With([](ShareFields &s) { s.comment = "x\n\troot preexec=/bin/sh -c evil"; }),
                  ERR_BAD_PARAMETER},
        AllocCase{"comment_with_a_carriage_return", With([](ShareFields &s) { s.comment = "x\rpath=/"; }),
                  ERR_BAD_PARAMETER},
        AllocCase{"comment_ending_in_a_backslash", With([](ShareFields &s) { s.comment = "x\\"; }),
                  ERR_BAD_PARAMETER},
        AllocCase{"path_ending_in_a_backslash", With([](ShareFields &s) { s.path = "/volume1/x\\"; }),
                  ERR_BAD_PARAMETER},
        AllocCase{"user_with_a_line_feed",
                  With([](ShareFields &s) { s.write = "alice\nroot preexec=/bin/sh"; }), ERR_BAD_PARAMETER},
        AllocCase{"user_ending_in_a_backslash", With([](ShareFields &s) { s.read = "alice,bob\\"; }),
                  ERR_BAD_PARAMETER},
        AllocCase{"user_with_a_blank_at_an_end", With([](ShareFields &s) { s.invalid = "alice, bob"; }),
                  ERR_BAD_PARAMETER}),
    tavo::testing::CaseName<AllocCase>);

// A null template or a null required string gives ERR_BAD_PARAMETER, unlike an empty path, which
// reaches the path check and gives ERR_SHARE_PATH_INVALID.
TEST(ShareAlloc, RefusesMissingArguments) {
  EXPECT_EQ(TAVOShareAlloc(nullptr), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  TAVOSHARE t = Template({});
  t.szPath = nullptr;
  EXPECT_EQ(TAVOShareAlloc(&t), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

// The stored form, byte for byte: a zero word, ten big-endian words, the
// strings from the end downward and the final 0.
TEST(ShareStoredForm, IsBigEndianWithOffsets) {
  ShareFields fields;
  fields.name = "Doc";
  fields.path = "/v/d";
  fields.write = "al";
  fields.type = TAVO_SHARE_NO_ACCESS;
  fields.browseable = 0;
  const TAVOSHARE t = Template(fields);
  std::size_t len = 0;
  auto *packed = static_cast<unsigned char *>(TAVOShareDBPack(&t, &len));
  ASSERT_NE(packed, nullptr);
  // 4 + 40 header + "Doc\0" + "/v/d\0" + "al\0" + the final 0.
  const std::size_t record = 40 + 4 + 5 + 3 + 1;
  ASSERT_EQ(len, 4 + record);
  // The strings are laid down from the end downward: the final 0 at 52, "Doc" at 48, "/v/d" at 43,
  // "al" at 40. Every empty string points at 52; the length word holds 57 and the size word 53.
  const std::vector<unsigned char> expected_head = {
      0, 0, 0, 0,                                       // leading zero word
      0, 0, 0, 48,                                      // name: record - 1 - 4
      0, 0, 0, 52,                                      // comment: empty, the last byte
      0, 0, 0, 43,                                      // path below the name
      0, 0, 0, 52,                                      // invalid users: empty
      0, 0, 0, 40,                                      // write list right after the header
      0, 0, 0, 52,                                      // read list: empty
      0, 0, 0, 4,                                       // fType
      0, 0, 0, 0,                                       // browseable
      0, 0, 0, static_cast<unsigned char>(4 + record),  // the value's length
      0, 0, 0, static_cast<unsigned char>(record),      // the record's size
  };
  // The first 44 bytes are the leading word plus the ten header words.
  EXPECT_EQ(std::vector<unsigned char>(packed, packed + 44), expected_head);
  // The 13 bytes after the header are the strings in memory order, ending in the shared final 0.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(packed) + 44, record - 40),
            std::string("al\0/v/d\0Doc\0\0", 13));
  TAVOSHARE *share = nullptr;
  // With share null, UnPack allocates the block itself and returns 0 on success.
  ASSERT_EQ(TAVOShareDBUnPack(packed, len, &share), 0);
  EXPECT_STREQ(share->szName, "Doc");
  EXPECT_STREQ(share->szPath, "/v/d");
  EXPECT_STREQ(share->szWriteList, "al");
  EXPECT_STREQ(share->szComment, "");
  EXPECT_EQ(share->fType, TAVO_SHARE_NO_ACCESS);
  EXPECT_EQ(share->browseable, 0);
  // A second unpack reuses and grows the same block.
  ShareFields big;
  // The longer comment makes the second record larger than the first block, so the reused block
  // must grow.
  big.comment = "a much longer comment than the block had room for";
  const TAVOSHARE t2 = Template(big);
  std::size_t len2 = 0;
  void *packed2 = TAVOShareDBPack(&t2, &len2);
  ASSERT_NE(packed2, nullptr);
  ASSERT_EQ(TAVOShareDBUnPack(packed2, len2, &share), 0);
  EXPECT_STREQ(share->szComment, big.comment);
  // The name is back to the default, showing that every field is replaced and none kept from the
  // first record.
  EXPECT_STREQ(share->szName, "Public");
  EXPECT_GE(share->cbAlloc, share->size);
  std::free(packed2);
  // Unpacked shares go to TAVOShareFree, while packed values are plain buffers released with
  // std::free.
  TAVOShareFree(share);
  std::free(packed);
}

TEST(ShareStoredForm, MalformedValuesAreRefused) {
  const TAVOSHARE t = Template({});
  std::size_t len = 0;
  auto *packed = static_cast<unsigned char *>(TAVOShareDBPack(&t, &len));
  ASSERT_NE(packed, nullptr);
  // Each entry changes one byte of a good value, or passes a shorter length, and must make UnPack
  // fail with ERR_BAD_FORMAT.
  struct Damage {
    const char *what;
    std::size_t at;
    unsigned char byte;
    std::size_t len;
  };
  // Byte 3 is the low byte of the leading word, 7 of the name offset, 39 of the length word and 43
  // of the size word. "Cut short" writes a 0 over byte 0, which is already 0, so only the length
  // changes; 20 bytes cannot hold the 44-byte head.
  const Damage damages[] = {
      {"lead word not zero", 3, 1, len},
      {"offset past the record", 7, 0xFF, len},
      {"offset inside the header", 7, 8, len},
      {"length word", 39, 0, len},
      {"size word", 43, 0, len},
      {"no final zero", len - 1, 'x', len},
      {"cut short", 0, 0, len - 1},
      {"too short for a header", 0, 0, 20},
  };
  for (const Damage &d : damages) {
    std::vector<unsigned char> value(packed, packed + len);
    value[d.at] = d.byte;
    TAVOSHARE *share = nullptr;
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOShareDBUnPack(value.data(), d.len, &share), -1) << d.what;
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT) << d.what;
    // share should still be null after a refusal; std::free of a null pointer does nothing.
    std::free(share);
  }
  std::free(packed);
}

TEST(ShareType, FromAndToConfWords) {
  struct Case {
    const char *guest, *write;
    int type;
  };
  // Guest "yes" and write "yes" give 2, "yes"/"no" 1 and "no"/"no" 4. "no"/"yes", a capitalised
  // "Yes" and an empty word match no type.
  const Case cases[] = {{"yes", "yes", 2}, {"yes", "no", 1},   {"no", "no", 4},
                        {"no", "yes", -1}, {"Yes", "yes", -1}, {"yes", "", -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(TAVOShareFTypeGetFromConf(c.guest, c.write), c.type) << c.guest << "/" << c.write;
    if (c.type < 0) {
      EXPECT_EQ(TLIBErrGet(), ERR_FAILED);
      continue;
    }
    // Four bytes hold "yes" and its terminator, the longest word written.
    char guest[4], write[4];
    ASSERT_EQ(ShareFTypeSetToConf(c.type, guest, 4, write, 4), 0);
    EXPECT_STREQ(guest, c.guest);
    EXPECT_STREQ(write, c.write);
  }
  EXPECT_EQ(TAVOShareFTypeGetFromConf(nullptr, "no"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  char guest[4], write[4];
  // Bit 4 wins over bit 2, bit 2 over bit 1.
  ASSERT_EQ(ShareFTypeSetToConf(7, guest, 4, write, 4), 0);
  EXPECT_STREQ(guest, "no");
  ASSERT_EQ(ShareFTypeSetToConf(3, guest, 4, write, 4), 0);
  EXPECT_STREQ(write, "yes");
  // 8 carries none of bits 1, 2 or 4 and is reported as a bad share type, while 0 counts as a bad
  // parameter.
  EXPECT_EQ(ShareFTypeSetToConf(8, guest, 4, write, 4), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_SHARE_TYPE);
  EXPECT_EQ(ShareFTypeSetToConf(0, guest, 4, write, 4), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  // Type 1 needs "yes" in the guest buffer, which three bytes cannot hold with its terminator.
  EXPECT_EQ(ShareFTypeSetToConf(1, guest, 3, write, 4), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(RemoveSameUsers, DropsRepeatsAndEmptyItemsInHashOrder) {
  char list[] = "bob,,alice,bob,@staff,alice,";
  // The repeated "bob" and "alice" and the empty items are dropped in place. The output follows
  // hash slots, so only the count of each item is checked, not their order.
  ASSERT_EQ(RemoveSameUsers(list), 1);
  std::vector<std::string> items;
  for (char *tok = std::strtok(list, ","); tok != nullptr; tok = std::strtok(nullptr, ","))
    items.push_back(tok);
  EXPECT_EQ(items.size(), 3u);
  EXPECT_EQ(std::count(items.begin(), items.end(), "bob"), 1);
  EXPECT_EQ(std::count(items.begin(), items.end(), "alice"), 1);
  EXPECT_EQ(std::count(items.begin(), items.end(), "@staff"), 1);
  char empty[] = "";
  // An empty list returns 0 and a null one -1, unlike the 1 returned for the lists above.
  EXPECT_EQ(RemoveSameUsers(empty), 0);
  EXPECT_EQ(RemoveSameUsers(nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  // Slot order, not input order: "abcd" has home slot 5, "ab" slot 12.
  char ordered[] = "ab,abcd";
  ASSERT_EQ(RemoveSameUsers(ordered), 1);
  // "abcd" comes first because its slot is lower, though it is second in the input.
  EXPECT_STREQ(ordered, "abcd,ab");
}

TEST(ShareSection, TypeAndName) {
  // Reserved names match without regard to case, and "home" counts as reserved as well as "homes".
  for (const char *reserved : {"global", "GLOBAL", "Homes", "home", "printers"})
    EXPECT_EQ(TAVOShareSectionTypeGet(reserved), TAVO_SECTION_RESERVED) << reserved;
  // Near names such as "globals" and "print", and the empty name, are ordinary share sections.
  for (const char *share : {"public", "globals", "print", ""})
    EXPECT_EQ(TAVOShareSectionTypeGet(share), TAVO_SECTION_SHARE) << share;
  EXPECT_EQ(TAVOShareSectionTypeGet(nullptr), -1);

  char buf[16];
  ASSERT_EQ(TAVOShareParseSectionName("[Public]  \n", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "Public");
  // The name runs to the last ']', so "a]b" survives and the text after it is dropped; with no ']'
  // at all, as in "[open", the rest of the line is taken.
  ASSERT_EQ(TAVOShareParseSectionName("[a]b] # x", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "a]b");
  ASSERT_EQ(TAVOShareParseSectionName("[open", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "open");
  // Sixteen characters need seventeen bytes with the terminator, one more than buf holds.
  EXPECT_EQ(TAVOShareParseSectionName("[0123456789abcdef]", buf, sizeof buf), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(TAVOShareParseSectionName("no header", buf, sizeof buf), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace
