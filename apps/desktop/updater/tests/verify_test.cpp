// The signature check against keys and signatures made by the minisign tool.
#include "apps/desktop/updater/verify.h"

#include <gtest/gtest.h>

#include "apps/desktop/updater/tests/support.h"

namespace vorlane::updater {
namespace {

using testing::base64;
using testing::MinisignKey;
using testing::TempDir;
using testing::write_file;

class VerifyFile : public ::testing::Test {
 protected:
  VerifyFile() : key_(dir_ / "key"), other_key_(dir_ / "other") {
    file_ = dir_ / "archive.tar.gz";
    std::string content;
    for (int i = 0; i < 200000; ++i)
      content += static_cast<char>(i * 7 % 251);
    write_file(file_, content);  // several 64 KiB pieces
  }

  void expect_bad_signature(const std::expected<void, Error>& result,
                            const std::string& detail_part = "") {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Error::Kind::BadSignature) << result.error().detail();
    EXPECT_EQ(result.error().message(),
              "A assinatura da atualização não confere. Ela não foi instalada.");
    EXPECT_NE(result.error().detail().find(detail_part), std::string::npos)
        << result.error().detail();
  }

  TempDir dir_;
  MinisignKey key_;
  MinisignKey other_key_;
  std::filesystem::path file_;
};

TEST_F(VerifyFile, AcceptsPrehashedAndLegacySignaturesOfTheTrustedKey) {
  EXPECT_TRUE(verify::verify_file(key_.public_key(), key_.sign(file_), file_));
  EXPECT_TRUE(verify::verify_file(key_.public_key(), key_.sign(file_, "legacy", true), file_));
}

TEST_F(VerifyFile, IgnoresWhiteSpaceAnywhereInTheTexts) {
  std::string sig = key_.sign(file_);
  std::string wrapped;
  for (size_t i = 0; i < sig.size(); i += 64)
    wrapped += sig.substr(i, 64) + "\r\n";
  std::string key =
      " " + key_.public_key().substr(0, 10) + "\t\u2028" + key_.public_key().substr(10);
  EXPECT_TRUE(verify::verify_file(key, wrapped, file_));
}

TEST_F(VerifyFile, RefusesAFileThatWasChangedAfterSigning) {
  for (bool legacy : {false, true}) {
    std::string sig = key_.sign(file_, "c", legacy);
    write_file(dir_ / "changed", testing::read_file(file_) + "x");
    expect_bad_signature(verify::verify_file(key_.public_key(), sig, dir_ / "changed"));
  }
}

TEST_F(VerifyFile, RefusesASignatureOfAnotherKey) {
  expect_bad_signature(verify::verify_file(key_.public_key(), other_key_.sign(file_), file_),
                       "not the trusted key");
}

TEST_F(VerifyFile, RefusesAnAlteredTrustedComment) {
  std::string text = key_.sign_file(file_, "timestamp:1 file:archive.tar.gz");
  size_t at = text.find("timestamp:1");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 11, "timestamp:2");
  expect_bad_signature(verify::verify_file(key_.public_key(), base64(text), file_),
                       "trusted comment");
}

TEST_F(VerifyFile, ExplainsTextsThatAreNotBase64OrNotUtf8) {
  struct Case {
    std::string key;
    std::string signature;
    std::string detail_start;
  };
  const std::string sig = key_.sign(file_);
  const Case cases[] = {
      {"not base64!", sig, "chave pública não é base64: "},
      {key_.public_key(), sig.substr(0, sig.size() - 1), "assinatura não é base64: "},
      {key_.public_key(), "QUJD", "assinatura: "},  // "ABC": base64 and text, not a signature
      {key_.public_key(), base64("\xff\xfe signature"), "assinatura não é texto: "},
      {base64("untrusted comment: x\nnot a key\n"), sig, "chave pública: "},
      // The spare bits of the last character must be zero ("QUJDRB==" would be "QUJDRA==").
      {key_.public_key(), "QUJDRB==", "assinatura não é base64: "},
  };
  for (const Case& c : cases) {
    auto result = verify::verify_file(c.key, c.signature, file_);
    ASSERT_FALSE(result) << c.detail_start;
    EXPECT_EQ(result.error().kind(), Error::Kind::BadSignature);
    EXPECT_TRUE(result.error().detail().starts_with(c.detail_start)) << result.error().detail();
  }
}

TEST_F(VerifyFile, MissingFileIsADiskError) {
  for (bool legacy : {false, true}) {
    std::string sig = key_.sign(file_, "c", legacy);
    auto result = verify::verify_file(key_.public_key(), sig, dir_ / "gone");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Error::Kind::Disk);
    EXPECT_EQ(result.error().detail(), "No such file or directory");
  }
}

TEST(DecodeText, DecodesStrictBase64) {
  struct Case {
    const char* text;
    const char* decoded;  // nullptr: refused
  };
  const Case cases[] = {
      {"", ""},          {"QQ==", "A"},     {"QUI=", "AB"},
      {"QUJD", "ABC"},   {"QQ", nullptr},   {"QQ=", nullptr},
      {"Q===", nullptr}, {"QR==", nullptr}, {"QUJD====", nullptr},
      {"Q=Q=", nullptr}, {"QUJ-", nullptr}, {"QUJ_", nullptr},
  };
  for (const Case& c : cases) {
    auto decoded = verify::decode_text("x", c.text);
    if (c.decoded == nullptr) {
      EXPECT_FALSE(decoded) << c.text;
    } else {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().detail();
      EXPECT_EQ(*decoded, c.decoded);
    }
  }
}

}  // namespace
}  // namespace vorlane::updater
