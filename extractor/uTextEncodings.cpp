#include "uTextEncodings.h"

#include <iconv.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <string>
#include <utility>

#include "uTextCodec.h"

namespace tolvenik::extractor {

namespace {

// The first six entries are the system's code pages of their kind, fixed: ANSI is Windows-1252,
// OEM is 437, EBCDIC is 37, KOI8 is KOI8-R, ISO is ISO 8859-1 and Mac is MacRoman. The others are
// the Windows code pages of their names; the EBCDIC ones from "US-Canada" on carry the names of
// IBM's EBCDIC code pages. Both ISO 8859-8 entries decode through ISO-8859-8: the logical and the
// visual one share their byte-to-character map and differ only in the order the text is stored.
constexpr std::array<TTextEncoding, kTextEncodingCount> kEncodings{{
    {"ANSI (Windows)", "CP1252", false},
    {"OEM (DOS)", "CP437", false},
    {"EBCDIC", "IBM037", false},
    {"KOI8", "KOI8-R", false},
    {"ISO", "ISO-8859-1", false},
    {"Mac", "MACINTOSH", false},
    {"IBM-850", "IBM850", false},
    {"ISO 8859-1", "ISO-8859-1", false},
    {"ISO 8859-15", "ISO-8859-15", false},
    {"MacRoman", "MACINTOSH", false},
    {"Windows-1252", "CP1252", false},
    {"IBM-852", "IBM852", false},
    {"ISO 8859-2", "ISO-8859-2", false},
    {"MacCE", "MAC-CENTRALEUROPE", false},
    {"Windows-1250", "CP1250", false},
    {"IBM-775", "IBM775", false},
    {"ISO 8859-4", "ISO-8859-4", false},
    {"ISO 8859-13", "ISO-8859-13", false},
    {"Windows-1257", "CP1257", false},
    {"IBM-866", "IBM866", false},
    {"ISO 8859-5", "ISO-8859-5", false},
    {"KOI8-R", "KOI8-R", false},
    {"KOI8-U", "KOI8-U", false},
    {"MacCyrillic", "MAC-CYRILLIC", false},
    {"MacUkrainian", "MACUKRAINIAN", false},
    {"Windows-1251", "CP1251", false},
    {"US OEM", "CP437", false},
    {"IBM-737", "CP737", false},
    {"ISO 8859-7", "ISO-8859-7", false},
    {"MacGreek", "MACGREEK", false},
    {"Windows-1253", "CP1253", false},
    {"ISO 8859-3", "ISO-8859-3", false},
    {"IBM-857", "IBM857", false},
    {"ISO 8859-9", "ISO-8859-9", false},
    {"MacTurkish", "MACTURKISH", false},
    {"Windows-1254", "CP1254", false},
    {"ASMO-708", "ASMO-708", false},
    {"DOS-720", "CP720", false},
    {"IBM-864", "IBM864", false},
    {"ISO 8859-6", "ISO-8859-6", false},
    {"MacArabic", "MACARABIC", false},
    {"Windows-1256", "CP1256", false},
    {"IBM-862", "IBM862", false},
    {"ISO 8859-8, ISO-Logical", "ISO-8859-8", false},
    {"ISO 8859-8, ISO-Visual", "ISO-8859-8", false},
    {"MacHebrew", "MACHEBREW", false},
    {"Windows-1255", "CP1255", false},
    {"Windows-874", "WINDOWS-874", false},
    {"Windows-1258", "CP1258", false},
    {"US-Canada", "IBM037", false},
    {"International", "IBM500", false},
    {"Latin 1/Open System", "IBM1047", false},
    {"Multilingual Latin 2", "IBM870", false},
    {"Greek", "IBM423", false},
    {"Greek Modern", "IBM875", false},
    {"Germany", "IBM273", false},
    {"Denmark-Norway", "IBM277", false},
    {"Finland-Sweden", "IBM278", false},
    {"United Kingdom", "IBM285", false},
    {"France", "IBM297", false},
    {"Icelandic", "IBM871", false},
    {"Cyrillic Russian", "IBM880", false},
    {"Cyrillic Serbian-Bulgarian", "IBM1025", false},
    {"Italy", "IBM280", false},
    {"Latin America-Spain", "IBM284", false},
    {"Japanese Katakana Extended", "IBM290", false},
    {"Korean Extended", "IBM833", false},
    {"Arabic", "IBM420", false},
    {"Hebrew", "IBM424", false},
    {"Thai", "IBM838", false},
    {"Turkish", "IBM905", false},
    {"Turkish (Latin 5)", "IBM1026", false},
    {"UTF-16 LE", "UTF-16LE", true},
    {"UTF-16 BE", "UTF-16BE", true},
}};

constexpr int kWindows1252 = 10;
constexpr char16_t kReplacement = 0xFFFD;

// iconv writes UTF-16 in the machine's byte order, straight into a QString.
constexpr const char* kTarget = std::endian::native == std::endian::big ? "UTF-16BE" : "UTF-16LE";

iconv_t OpenConverter(const char* codec) {
  const iconv_t converter = iconv_open(kTarget, codec);
  return converter == reinterpret_cast<iconv_t>(-1) ? nullptr : converter;
}

bool IsValid(int index) { return index >= 0 && index < kTextEncodingCount; }

// The decoded text as iconv writes it: a QString that grows when iconv runs out of room.
class TOutput {
public:
  explicit TOutput(size_t inputSize) : text_(static_cast<qsizetype>(inputSize) + 8, Qt::Uninitialized) {
    at_ = Start();
    left_ = Capacity();
  }

  char** Cursor() { return &at_; }
  size_t* Left() { return &left_; }

  void Grow() {
    const size_t used = Used();
    text_.resize(text_.size() * 2);
    at_ = Start() + used;
    left_ = Capacity() - used;
  }

  void Put(char16_t unit) {
    if (left_ < sizeof(char16_t)) Grow();
    *reinterpret_cast<QChar*>(at_) = QChar(unit);
    at_ += sizeof(char16_t);
    left_ -= sizeof(char16_t);
  }

  QString Take() {
    text_.truncate(static_cast<qsizetype>(Used() / sizeof(char16_t)));
    return std::move(text_);
  }

private:
  char* Start() { return reinterpret_cast<char*>(text_.data()); }
  size_t Capacity() const { return static_cast<size_t>(text_.size()) * sizeof(char16_t); }
  size_t Used() { return static_cast<size_t>(at_ - Start()); }

  QString text_;
  char* at_ = nullptr;
  size_t left_ = 0;
};

// Writes out what the converter still holds (a base letter waiting for a combining mark) and
// returns it to its initial state.
void Flush(iconv_t converter, TOutput& output) {
  while (iconv(converter, nullptr, nullptr, output.Cursor(), output.Left()) == static_cast<size_t>(-1) &&
         errno == E2BIG)
    output.Grow();
}

QString DecodeThrough(iconv_t converter, const char* bytes, size_t size) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  TOutput output(size);
  char* in = const_cast<char*>(bytes);  // iconv's signature; it only reads the input
  size_t inLeft = size;
  while (inLeft > 0) {
    if (iconv(converter, &in, &inLeft, output.Cursor(), output.Left()) != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      output.Grow();
      continue;
    }
    // A byte that does not decode (or starts a sequence that never completes): what came before
    // it first, then one replacement character for it, and on with the next byte.
    Flush(converter, output);
    output.Put(kReplacement);
    ++in;
    --inLeft;
  }
  Flush(converter, output);
  return output.Take();
}

}  // namespace

const std::array<TTextEncoding, kTextEncodingCount>& TextEncodings() { return kEncodings; }

bool IsEncodingAvailable(int index) {
  if (!IsValid(index)) return false;
  if (kEncodings[index].utf16) return true;
  // 0 not asked yet, 1 available, -1 not.
  static std::array<std::atomic<signed char>, kTextEncodingCount> known{};
  signed char answer = known[index].load(std::memory_order_relaxed);
  if (answer == 0) {
    const iconv_t converter = OpenConverter(kEncodings[index].codec);
    if (converter) iconv_close(converter);
    answer = converter ? 1 : -1;
    known[index].store(answer, std::memory_order_relaxed);
  }
  return answer > 0;
}

TTextDecoder::TTextDecoder(int index) {
  if (IsValid(index) && kEncodings[index].utf16) {
    utf16_ = true;
    bigEndian_ = index == kUtf16BeEncoding;
    return;
  }
  const int used = IsEncodingAvailable(index) ? index : kWindows1252;
  converter_ = OpenConverter(kEncodings[used].codec);
}

TTextDecoder TTextDecoder::ForCodec(const char* codec, bool* opened) {
  TTextDecoder decoder;
  decoder.converter_ = OpenConverter(codec);
  if (opened) *opened = decoder.converter_ != nullptr;
  if (!decoder.converter_) decoder.converter_ = OpenConverter(kEncodings[kWindows1252].codec);
  return decoder;
}

TTextDecoder::~TTextDecoder() { Close(); }

TTextDecoder::TTextDecoder(TTextDecoder&& other) noexcept
    : converter_(std::exchange(other.converter_, nullptr)), utf16_(other.utf16_), bigEndian_(other.bigEndian_) {}

TTextDecoder& TTextDecoder::operator=(TTextDecoder&& other) noexcept {
  if (this != &other) {
    Close();
    converter_ = std::exchange(other.converter_, nullptr);
    utf16_ = other.utf16_;
    bigEndian_ = other.bigEndian_;
  }
  return *this;
}

void TTextDecoder::Close() {
  if (converter_) iconv_close(static_cast<iconv_t>(converter_));
  converter_ = nullptr;
}

QString TTextDecoder::Decode(const char* bytes, size_t size) {
  if (utf16_) return DecodeUtf16Units(bytes, size, bigEndian_);
  if (size == 0) return {};
  if (converter_) return DecodeThrough(static_cast<iconv_t>(converter_), bytes, size);
  // Not even Windows-1252 opens (a system without its converters): the built-in table.
  return desktop::FromAnsi(std::string(bytes, size));
}

QString DecodeUtf8Text(const char* bytes, size_t size) {
  return QString::fromUtf8(QByteArrayView(bytes, static_cast<qsizetype>(size)));
}

QString DecodeUtf16Units(const char* bytes, size_t size, bool bigEndian) {
  const size_t pairs = size / 2;
  QString text(static_cast<qsizetype>((size + 1) / 2), Qt::Uninitialized);
  QChar* out = text.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < pairs; ++i) {
    const unsigned first = in[2 * i];
    const unsigned second = in[2 * i + 1];
    out[i] = QChar(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  if (size % 2 != 0) out[pairs] = QChar(kReplacement);
  // A surrogate counts only as half of a pair.
  const auto count = static_cast<size_t>(text.size());
  for (size_t i = 0; i < count; ++i) {
    if (out[i].isHighSurrogate() && i + 1 < count && out[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    if (out[i].isSurrogate()) out[i] = QChar(kReplacement);
  }
  return text;
}

}  // namespace tolvenik::extractor
