// Case mapping through ICU's UTF-8 case mapper, root locale.
#include "quon/text/case_map.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

#include "base/fatal.h"

namespace quon::text {

namespace {

struct MapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

using Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Maps src into out (resized to fit); returns the mapped length.
int32_t map_into(const UCaseMap* cm, Mapper fn, std::string_view src, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  out.resize(src.size() * 3 + 16);
  int32_t n = fn(cm, out.data(), int32_t(out.size()), src.data(), int32_t(src.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(size_t(n));
    n = fn(cm, out.data(), n, src.data(), int32_t(src.size()), &status);
  }
  if (U_FAILURE(status)) base::fatal("quon: case mapping failed");
  out.resize(size_t(n));
  return n;
}

}  // namespace

CaseMapped map_case(std::string_view source, Case which) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, MapCloser> cm(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) base::fatal("quon: case mapping failed");
  const Mapper fn = which == Case::Upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;

  CaseMapped out;
  map_into(cm.get(), fn, source, out.text);

  std::string one;
  uint32_t shown = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
  const int32_t length = int32_t(source.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    out.offsets.emplace_back(uint32_t(start), shown);
    shown += uint32_t(map_into(cm.get(), fn, source.substr(size_t(start), size_t(i - start)), one));
  }
  // The whole-string mapping is authoritative for the closing pair.
  out.offsets.emplace_back(uint32_t(source.size()), uint32_t(out.text.size()));
  return out;
}

}  // namespace quon::text
