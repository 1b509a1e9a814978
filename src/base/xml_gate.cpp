/*
 * Bounds XML text before TinyXML parses it, and converts between attribute text and typed values.
 * LoadFile and Parse both end in ParseTerminated, which tests the size, then the shape, and only
 * then parses; a failure goes through Refuse, which records the reason and empties the document.
 * The number and boolean readers share ReadAttr and WithDefault, and the writers share Write.
 * Element pointers belong to the current document and die when it is cleared or replaced.
 */
#include "base/xml_gate.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "base/base64.h"
#include "base/numeric.h"
#include "base/sample_format.h"
#include "base/text.h"
#include "base/types.h"
#include "platform/safe_file.h"

namespace {

constexpr std::string_view kNone = "none";

// Walks the markup as the parser will, without building anything, and checks the limits. The parser
// descends recursively into every element, so the nesting must be bounded before it runs; and it checks
// each attribute against all earlier ones of its element, so the attribute counts must be bounded too.
// Unterminated constructs are left to the parser, which reports them.
bool CheckShape(std::string_view text, const XML_LIMITS& limits, std::string& why) {
  uint32_t depth = 0;
  uint64_t attribute_work = 0;
  const auto skip_past = [&](size_t from, std::string_view end) {
    const size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  for (size_t i = text.find('<'); i < text.size(); i = text.find('<', i)) {
    const std::string_view rest = text.substr(i);
    // Comments and CDATA must be tested before the plain "<!" form, which shares their first two
    // characters but ends at the first '>'. A '>' inside a comment would otherwise end it early,
    // and the rest of its text would be counted as markup.
    if (rest.starts_with("<!--")) {
      i = skip_past(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skip_past(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skip_past(i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      i = skip_past(i + 2, ">");
    } else if (rest.starts_with("</")) {
      // Without the test, a stray closing tag would wrap the unsigned depth below zero and spoil
      // the later counts.
      if (depth > 0) --depth;
      i = skip_past(i + 2, ">");
    } else {
      uint64_t attributes = 0;
      char quote = 0;
      size_t k = i + 1;
      for (; k < text.size(); ++k) {
        const char c = text[k];
        // Inside quotes only the same quote character matters. For an attribute written t="x>y=z"
        // the inner '>' and '=' are passed over, so it counts as one attribute and does not end
        // the tag.
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          ++attributes;
        } else if (c == '>') {
          break;
        }
      }
      // The squares are summed over the whole text, since many middling elements can cost as much
      // as one huge one. The default limit is 67108864, or 8192 squared: a single element with
      // 8192 attributes just fits, and one with 8193 is refused.
      attribute_work += attributes * attributes;
      if (attribute_work > limits.max_attribute_work) {
        why = "too many attributes";
        return false;
      }
      // The slash must stand directly before the '>'. k is at least i + 1, so k - 1 never falls
      // before the tag. A tag cut off by the end of the text counts as open.
      const bool empty_element = k < text.size() && text[k - 1] == '/';
      // At the default limit the 256th nested element passes and the 257th is refused. An element
      // closed in its own tag must not add to the depth, as no closing tag will take it off again.
      if (!empty_element && ++depth > limits.max_depth) {
        why = "elements nested deeper than " + std::to_string(limits.max_depth);
        return false;
      }
      // When the tag never closed, k is the size of the text and i lands one past it; find then
      // answers npos, which ends the loop.
      i = k + 1;
    }
  }
  return true;
}

const char* Attribute(const TiXmlElement* element, const char* name) {
  return element && name ? element->Attribute(name) : nullptr;
}

// Reads an attribute through a parser of its kind; stores the value only when it parses.
template <typename T, typename Parser>
int ReadAttr(const TiXmlElement* element, const char* name, T& value, Parser parse) {
  const char* text = Attribute(element, name);
  if (!text) return 1;
  const auto parsed = parse(std::string_view(text));
  if (!parsed) return 1;
  value = *parsed;
  return 0;
}

template <typename T>
int WithDefault(int result, T& value, const T& fallback) {
  // The read has already run when this is entered, and value is the variable it wrote to, so the
  // default replaces only a failed read. The result is passed on unchanged: 1 still tells the
  // caller that the default was used.
  if (result != 0) value = fallback;
  return result;
}

std::optional<uint32_t> ParseUIntOrNone(std::string_view text) {
  if (text == kNone) return ZN_NONE;
  return kd::ParseUInt(text);
}

std::optional<bool> ParseBool(std::string_view text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

std::optional<uint32_t> ParseSampleRate(std::string_view text) {
  const auto rate = kd::ParseUInt(text);
  if (!rate || ValidateUnsignedSampleRate(*rate) == 0) return std::nullopt;
  return rate;
}

// A null element or name makes every writer do nothing, without a report, so a null result of
// NewElement or Root can be passed straight in.
void Write(TiXmlElement* element, const char* name, std::string_view text) {
  if (element && name) element->SetAttribute(std::string(name), std::string(text));
}

}  // namespace

// document_ is filled here and NewDocument only swaps in another, so it is never null and the
// methods use it unchecked.
TXMLGate::TXMLGate(XML_LIMITS limits) : limits_(limits), document_(std::make_unique<TiXmlDocument>()) {}
TXMLGate::~TXMLGate() = default;

// Clear removes the nodes but keeps the document's name, so a later LoadFile or SaveFile without a
// path still finds it after a refusal.
int TXMLGate::Refuse(std::string why) {
  last_error_ = std::move(why);
  document_->Clear();
  return 1;
}

int TXMLGate::NewDocument(std::string_view file_name) {
  document_ = std::make_unique<TiXmlDocument>(std::string(file_name));
  last_error_.clear();
  return 0;
}

int TXMLGate::LoadFile(const std::filesystem::path& given) {
  const std::filesystem::path path = given.empty() ? std::filesystem::path(document_->ValueStr()) : given;
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return Refuse(path.string() + ": " + error.message());
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > limits_.max_bytes) return Refuse(path.string() + ": file too large");
  std::ifstream file(path, std::ios::binary);
  std::string text(size, '\0');
  if (!file.read(text.data(), static_cast<std::streamsize>(size))) {
    return Refuse(path.string() + ": cannot read");
  }
  if (ParseTerminated(std::move(text)) != 0) {
    last_error_ = path.string() + ": " + last_error_;
    return 1;
  }
  return 0;
}

// Copies because ParseTerminated appends to its text; LoadFile moves its own buffer in instead.
int TXMLGate::Parse(std::string_view text) { return ParseTerminated(std::string(text)); }

int TXMLGate::ParseTerminated(std::string text) {
  std::string why;
  if (text.size() > limits_.max_bytes) return Refuse("document too large");
  if (!CheckShape(text, limits_, why)) return Refuse(why);
  // The parser steps over a multi-byte character at once and can so jump the terminator of a text cut off
  // inside one: a run of terminators longer than any character stops it within the buffer.
  text.append(8, '\0');
  // TinyXML's Parse adds nodes to those the document already holds, so the old content must go
  // first.
  document_->Clear();
  document_->ClearError();
  document_->Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (document_->Error()) {
    return Refuse(std::string(document_->ErrorDesc()) + " (line " + std::to_string(document_->ErrorRow()) +
                  ", column " + std::to_string(document_->ErrorCol()) + ")");
  }
  // TinyXML accepts several top-level elements, and a text holding only a comment parses without
  // error, so both cases are refused here.
  const TiXmlElement* root = document_->RootElement();
  if (!root) return Refuse("no root element");
  if (root->NextSiblingElement()) return Refuse("more than one root element");
  last_error_.clear();
  return 0;
}

void TXMLGate::FreeDocument() { document_->Clear(); }

TiXmlElement* TXMLGate::CreateDocument(std::string_view root_name) {
  document_->Clear();
  document_->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  return NewElement(document_.get(), std::string(root_name).c_str());
}

TiXmlElement* TXMLGate::CreateDocument(std::string_view root_name, uint32_t version) {
  TiXmlElement* root = CreateDocument(root_name);
  SetUIntAttr(root, "version", version);
  return root;
}

std::string TXMLGate::ToText() const {
  TiXmlPrinter printer;
  document_->Accept(&printer);
  return printer.Str();
}

int TXMLGate::SaveFile(const std::filesystem::path& given) {
  const std::filesystem::path path = given.empty() ? std::filesystem::path(document_->ValueStr()) : given;
  // Reset before the first exit, so that a missing file name reports 0 and not the code of an
  // earlier failed save.
  last_error_code_ = 0;
  if (path.empty()) {
    last_error_ = "no file name";
    return 1;
  }
  if (const auto written = kd::platform::ReplaceFile(path, ToText()); !written) {
    last_error_ = written.error;
    last_error_code_ = written.error_code;
    return 1;
  }
  last_error_.clear();
  return 0;
}

TiXmlElement* TXMLGate::Root() { return document_->RootElement(); }

TiXmlElement* TXMLGate::Root(std::string_view name) {
  TiXmlElement* root = Root();
  return root && root->ValueStr() == name ? root : nullptr;
}

int TXMLGate::GetUIntAttr(const TiXmlElement* element, const char* name, uint32_t& value) {
  return ReadAttr(element, name, value, kd::ParseUInt);
}
int TXMLGate::GetUIntAttrDef(const TiXmlElement* element, const char* name, uint32_t& value,
                             uint32_t fallback) {
  return WithDefault(GetUIntAttr(element, name, value), value, fallback);
}
int TXMLGate::GetUIntAttrOrNone(const TiXmlElement* element, const char* name, uint32_t& value) {
  return ReadAttr(element, name, value, ParseUIntOrNone);
}
int TXMLGate::GetUIntAttrOrNoneDef(const TiXmlElement* element, const char* name, uint32_t& value,
                                   uint32_t fallback) {
  return WithDefault(GetUIntAttrOrNone(element, name, value), value, fallback);
}
int TXMLGate::GetIntAttr(const TiXmlElement* element, const char* name, int32_t& value) {
  return ReadAttr(element, name, value, kd::ParseInt);
}
int TXMLGate::GetIntAttrDef(const TiXmlElement* element, const char* name, int32_t& value, int32_t fallback) {
  return WithDefault(GetIntAttr(element, name, value), value, fallback);
}
int TXMLGate::GetBoolAttr(const TiXmlElement* element, const char* name, bool& value) {
  return ReadAttr(element, name, value, ParseBool);
}
int TXMLGate::GetBoolAttrDef(const TiXmlElement* element, const char* name, bool& value, bool fallback) {
  return WithDefault(GetBoolAttr(element, name, value), value, fallback);
}
int TXMLGate::GetFloatAttr(const TiXmlElement* element, const char* name, float& value) {
  return ReadAttr(element, name, value, kd::ParseFloat);
}
int TXMLGate::GetFloatAttrDef(const TiXmlElement* element, const char* name, float& value, float fallback) {
  return WithDefault(GetFloatAttr(element, name, value), value, fallback);
}
int TXMLGate::GetRealAttr(const TiXmlElement* element, const char* name, float& value) {
  return GetFloatAttr(element, name, value);
}
int TXMLGate::GetDoubleAttr(const TiXmlElement* element, const char* name, double& value) {
  return ReadAttr(element, name, value, kd::ParseDouble);
}
int TXMLGate::GetDoubleAttrDef(const TiXmlElement* element, const char* name, double& value,
                               double fallback) {
  return WithDefault(GetDoubleAttr(element, name, value), value, fallback);
}
int TXMLGate::GetSampleRateAttr(const TiXmlElement* element, const char* name, uint32_t& value) {
  return ReadAttr(element, name, value, ParseSampleRate);
}

int TXMLGate::GetStringAttr(const TiXmlElement* element, const char* name, std::string& value) {
  const char* text = Attribute(element, name);
  // Unlike the number readers, this overwrites value even when it answers 1. A stored "none" gives
  // the same text as a missing attribute; only the result tells them apart.
  value = text ? kd::TextFromStorage(text) : std::string(kNone);
  return text ? 0 : 1;
}
int TXMLGate::GetStringAttrDef(const TiXmlElement* element, const char* name, std::string& value,
                               std::string_view fallback) {
  const char* text = Attribute(element, name);
  value = text ? kd::TextFromStorage(text) : std::string(fallback);
  return text ? 0 : 1;
}

int TXMLGate::GetBase64Attr(const char* text, std::string& value) {
  if (!text) return 1;
  if (!*text) return 0;
  const auto bytes = Base64Decode(text);
  if (!bytes) return 1;
  value = kd::TextFromStorage({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  return 0;
}
int TXMLGate::GetBase64Attr(const TiXmlElement* element, const char* name, std::string& value) {
  return GetBase64Attr(Attribute(element, name), value);
}

void TXMLGate::SetUIntAttr(TiXmlElement* element, const char* name, uint32_t value) {
  // The formatted number is a temporary that lives until Write returns, and Write copies the text,
  // so the view does not outlast its buffer.
  Write(element, name, kd::FormatUInt(value).view());
}
void TXMLGate::SetUIntAttrOrNone(TiXmlElement* element, const char* name, uint32_t value) {
  // ZN_NONE is 3735943886 as a number, so that one value cannot be stored as digits here;
  // SetUIntAttr would write the digits.
  if (value == ZN_NONE) {
    Write(element, name, kNone);
  } else {
    SetUIntAttr(element, name, value);
  }
}
void TXMLGate::SetIntAttr(TiXmlElement* element, const char* name, int32_t value) {
  Write(element, name, kd::FormatInt(value).view());
}
void TXMLGate::SetBoolAttr(TiXmlElement* element, const char* name, bool value) {
  Write(element, name, value ? "1" : "0");
}
void TXMLGate::SetFloatAttr(TiXmlElement* element, const char* name, float value) {
  Write(element, name, kd::FormatFloat(value).view());
}
void TXMLGate::SetDoubleAttr(TiXmlElement* element, const char* name, double value) {
  Write(element, name, kd::FormatDouble(value).view());
}
void TXMLGate::SetStringAttr(TiXmlElement* element, const char* name, std::string_view text) {
  Write(element, name, text);
}
void TXMLGate::SetBase64Attr(TiXmlElement* element, const char* name, std::string_view text) {
  std::string encoded;
  if (Base64EncodeText(text, encoded) == 0) Write(element, name, encoded);
}

TiXmlElement* TXMLGate::FirstChild(const TiXmlElement* element, const char* name) {
  if (!element) return nullptr;
  // The named TinyXML overload compares names and cannot take a null one, hence the choice. The
  // cast lets callers edit a child they reached through a const element.
  return const_cast<TiXmlElement*>(name ? element->FirstChildElement(name) : element->FirstChildElement());
}
TiXmlElement* TXMLGate::NextSibling(const TiXmlElement* element, const char* name) {
  if (!element) return nullptr;
  return const_cast<TiXmlElement*>(name ? element->NextSiblingElement(name) : element->NextSiblingElement());
}
TiXmlElement* TXMLGate::NewElement(TiXmlNode* parent, const char* name) {
  if (!parent || !name) return nullptr;
  // LinkEndChild takes ownership, so the parent frees the element. It refuses only document nodes,
  // which a new element never is, so its result is used unchecked.
  return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}
std::string_view TXMLGate::RawAttr(const TiXmlElement* element, const char* name) {
  const char* text = Attribute(element, name);
  // The view points into the element's own attribute text and ends when the attribute is rewritten
  // or the element freed. Missing and empty attributes look alike here.
  return text ? std::string_view(text) : std::string_view();
}
