#include "uCharsets.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <utility>

namespace tolvenik {

namespace {

// The server's character sets with their ids and iconv names (NONE and OCTETS have none).
struct TCharsetCodec {
  int id;
  const char* name;
  const char* codec;
};
constexpr TCharsetCodec kCharsetCodecs[] = {
    {2, "ASCII", "ASCII"},         {3, "UNICODE_FSS", "UTF-8"},   {4, "UTF8", "UTF-8"},
    {5, "SJIS_0208", "SHIFT_JIS"}, {6, "EUCJ_0208", "EUC-JP"},   {9, "DOS737", "CP737"},
    {10, "DOS437", "CP437"},       {11, "DOS850", "CP850"},       {12, "DOS865", "CP865"},
    {13, "DOS860", "CP860"},       {14, "DOS863", "CP863"},       {15, "DOS775", "CP775"},
    {16, "DOS858", "CP858"},       {17, "DOS862", "CP862"},       {18, "DOS864", "CP864"},
    {21, "ISO8859_1", "ISO-8859-1"}, {22, "ISO8859_2", "ISO-8859-2"}, {23, "ISO8859_3", "ISO-8859-3"},
    {34, "ISO8859_4", "ISO-8859-4"}, {35, "ISO8859_5", "ISO-8859-5"}, {36, "ISO8859_6", "ISO-8859-6"},
    {37, "ISO8859_7", "ISO-8859-7"}, {38, "ISO8859_8", "ISO-8859-8"}, {39, "ISO8859_9", "ISO-8859-9"},
    {40, "ISO8859_13", "ISO-8859-13"}, {44, "KSC_5601", "EUC-KR"}, {45, "DOS852", "CP852"},
    {46, "DOS857", "CP857"},       {47, "DOS861", "CP861"},       {48, "DOS866", "CP866"},
    {49, "DOS869", "CP869"},       {51, "WIN1250", "CP1250"},     {52, "WIN1251", "CP1251"},
    {53, "WIN1252", "CP1252"},     {54, "WIN1253", "CP1253"},     {55, "WIN1254", "CP1254"},
    {56, "BIG_5", "BIG5"},         {57, "GB_2312", "GB2312"},     {58, "WIN1255", "CP1255"},
    {59, "WIN1256", "CP1256"},     {60, "WIN1257", "CP1257"},     {63, "KOI8R", "KOI8-R"},
    {64, "KOI8U", "KOI8-U"},       {65, "WIN1258", "CP1258"},     {66, "TIS620", "TIS-620"},
    {67, "GBK", "GBK"},            {68, "CP943C", "CP943"},       {69, "GB18030", "GB18030"},
};

constexpr int kNoneId = 0;
constexpr int kOctetsId = 1;
constexpr const char* kDefaultCodec = "CP1252";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

iconv_t OpenToUtf8(const char* codec) {
  const iconv_t converter = iconv_open("UTF-8", codec);
  return converter == reinterpret_cast<iconv_t>(-1) ? nullptr : converter;
}

// The converted text as iconv writes it: a string that grows when iconv runs out of room.
class TOutput {
public:
  explicit TOutput(size_t inputSize) : text_(inputSize * 2 + 8, '\0') {}

  char** Cursor() { return &at_; }
  size_t* Left() { return &left_; }

  void Grow() {
    const size_t used = Used();
    text_.resize(text_.size() * 2);
    at_ = text_.data() + used;
    left_ = text_.size() - used;
  }

  void Put(std::string_view bytes) {
    while (left_ < bytes.size()) Grow();
    for (char c : bytes) *at_++ = c;
    left_ -= bytes.size();
  }

  std::string Take() {
    text_.resize(Used());
    return std::move(text_);
  }

private:
  size_t Used() const { return static_cast<size_t>(at_ - text_.data()); }

  std::string text_;
  char* at_ = text_.data();
  size_t left_ = text_.size();
};

// Writes out what the converter still holds and returns it to its initial state.
void Flush(iconv_t converter, TOutput& output) {
  while (iconv(converter, nullptr, nullptr, output.Cursor(), output.Left()) == static_cast<size_t>(-1) &&
         errno == E2BIG)
    output.Grow();
}

}  // namespace

std::string CodecOfCharset(const std::string& charsetName) {
  const std::string upper = Upper(charsetName);
  for (const TCharsetCodec& c : kCharsetCodecs)
    if (upper == c.name) return c.codec;
  return {};
}

std::string CodecOfCharsetId(int charsetId) {
  for (const TCharsetCodec& c : kCharsetCodecs)
    if (charsetId == c.id) return c.codec;
  return {};
}

int CharsetIdOfName(const std::string& name) {
  const std::string upper = Upper(Trimmed(name));
  if (upper == "NONE") return kNoneId;
  if (upper == "OCTETS") return kOctetsId;
  for (const TCharsetCodec& c : kCharsetCodecs)
    if (upper == c.name) return c.id;
  return -1;
}

TUtf8Converter::~TUtf8Converter() {
  // Codecs this machine lacks share Windows-1252's converter: each converter is closed once.
  std::set<void*> open;
  for (const auto& [codec, converter] : converters_)
    if (converter) open.insert(converter);
  for (void* converter : open) iconv_close(static_cast<iconv_t>(converter));
}

void* TUtf8Converter::ConverterOf(const std::string& codec) {
  const std::string name = codec.empty() ? kDefaultCodec : codec;
  const auto known = converters_.find(name);
  if (known != converters_.end()) return known->second;
  if (name != kDefaultCodec) {
    if (const iconv_t opened = OpenToUtf8(name.c_str())) return converters_[name] = opened;
  }
  // A codec this machine lacks converts as Windows-1252 and shares its converter.
  void* fallback = nullptr;
  if (const auto opened = converters_.find(kDefaultCodec); opened != converters_.end()) fallback = opened->second;
  if (!fallback) {
    fallback = OpenToUtf8(kDefaultCodec);
    if (!fallback) throw std::runtime_error("This machine has no converter from Windows-1252 to UTF-8");
    converters_[kDefaultCodec] = fallback;
  }
  if (name != kDefaultCodec) converters_[name] = fallback;
  return fallback;
}

std::string TUtf8Converter::Convert(std::string_view bytes, const std::string& codec, bool* replaced,
                                    std::string_view replacement) {
  if (replaced) *replaced = false;
  const auto converter = static_cast<iconv_t>(ConverterOf(codec));
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  TOutput output(bytes.size());
  char* in = const_cast<char*>(bytes.data());  // iconv's signature; it only reads the input
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    if (iconv(converter, &in, &inLeft, output.Cursor(), output.Left()) != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      output.Grow();
      continue;
    }
    // A byte that does not convert (or starts a sequence that never completes): what came before
    // it first, then one replacement character for it, and on with the next byte.
    Flush(converter, output);
    output.Put(replacement);
    if (replaced) *replaced = true;
    ++in;
    --inLeft;
  }
  Flush(converter, output);
  return output.Take();
}

std::string ConvertToUtf8(std::string_view bytes, const std::string& codec) {
  thread_local TUtf8Converter converter;
  return converter.Convert(bytes, codec);
}

}  // namespace tolvenik
