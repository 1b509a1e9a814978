// The XML gate: every XML file of the program (configuration, live files, live-sets, lists, module states)
// is read and written through it. It owns one TinyXML document at a time and refuses input that is
// malformed, nested absurdly deep or too large before the parser sees it, so a damaged file costs an error
// message and never a crash or a hang. Saving replaces the file safely: a failed save leaves the old file
// whole. The typed attribute operations work on any element and follow one rule: a read that fails answers
// non-zero and leaves the value as it was (or stores the given default), and never throws.
//
// A gate object belongs to one thread at a time; the attribute operations (static) may run on any thread.
#pragma once

#include <tinyxml.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// What the gate accepts before parsing.
struct XML_LIMITS {
  uint64_t max_bytes = 64u << 20;          // whole file
  uint32_t max_depth = 256;                // nesting of elements
  uint64_t max_attribute_work = 1u << 26;  // sum over elements of (attributes per element)^2
};

class TXMLGate {
 public:
  explicit TXMLGate(XML_LIMITS limits = {});
  ~TXMLGate();
  TXMLGate(const TXMLGate&) = delete;
  TXMLGate& operator=(const TXMLGate&) = delete;

  // Replaces the document with a new empty one named after the file. 0, or 1 on failure.
  int NewDocument(std::string_view file_name);
  // Parses the file (an empty path: the name given to NewDocument) into the document. 0, or 1 when the file
  // cannot be read, is refused or is malformed; the document is then empty and LastError() says why.
  int LoadFile(const std::filesystem::path& path = {});
  // Parses a text held in memory, with the same checks.
  int Parse(std::string_view text);
  // Frees the document's content.
  void FreeDocument();
  // Starts the document anew with the declaration (version "1.0", encoding "UTF-8") and a root element of
  // that name, with the attribute "version" when a version is given. Returns the root.
  TiXmlElement* CreateDocument(std::string_view root_name);
  TiXmlElement* CreateDocument(std::string_view root_name, uint32_t version);
  // Writes the document to the file (an empty path: the document's name) through a safe replacement. 0, or 1
  // when it could not be written, the old file being left as it was.
  int SaveFile(const std::filesystem::path& path = {});
  // The document as text, as SaveFile would write it.
  std::string ToText() const;

  TiXmlDocument& Document() { return *document_; }
  // The root element, or null. With a name: null unless the root has that name.
  TiXmlElement* Root();
  TiXmlElement* Root(std::string_view name);
  const std::string& LastError() const { return last_error_; }
  // The system's errno of the last failed save (ENOSPC: the disk is full); 0 otherwise.
  int LastErrorCode() const { return last_error_code_; }

  // Attribute readers: 0 when read; 1 when the element or attribute is missing or the text is not of the
  // kind, the value then untouched. The ...Def forms store the default when they answer 1.
  static int GetUIntAttr(const TiXmlElement* element, const char* name, uint32_t& value);  // digits; "" is 0
  static int GetUIntAttrDef(const TiXmlElement* element, const char* name, uint32_t& value,
                            uint32_t fallback);
  static int GetUIntAttrOrNone(const TiXmlElement* element, const char* name, uint32_t& value);  // "none"
  static int GetUIntAttrOrNoneDef(const TiXmlElement* element, const char* name, uint32_t& value,
                                  uint32_t fallback);
  static int GetIntAttr(const TiXmlElement* element, const char* name, int32_t& value);
  static int GetIntAttrDef(const TiXmlElement* element, const char* name, int32_t& value, int32_t fallback);
  static int GetBoolAttr(const TiXmlElement* element, const char* name, bool& value);  // "1" or "0"
  static int GetBoolAttrDef(const TiXmlElement* element, const char* name, bool& value, bool fallback);
  static int GetFloatAttr(const TiXmlElement* element, const char* name, float& value);
  static int GetFloatAttrDef(const TiXmlElement* element, const char* name, float& value, float fallback);
  static int GetRealAttr(const TiXmlElement* element, const char* name, float& value);
  static int GetDoubleAttr(const TiXmlElement* element, const char* name, double& value);
  static int GetDoubleAttrDef(const TiXmlElement* element, const char* name, double& value, double fallback);
  // A missing attribute gives "none" (and 1). Text that is not UTF-8 is read as Latin-1.
  static int GetStringAttr(const TiXmlElement* element, const char* name, std::string& value);
  static int GetStringAttrDef(const TiXmlElement* element, const char* name, std::string& value,
                              std::string_view fallback);
  // A sample rate: one of the twelve rates the program runs at.
  static int GetSampleRateAttr(const TiXmlElement* element, const char* name, uint32_t& value);
  // Base64 text to text: null gives 1 and an empty text 0, both leaving the value untouched; text that is not
  // Base64 gives 1. The decoded bytes are read as UTF-8, else as Latin-1.
  static int GetBase64Attr(const char* text, std::string& value);
  static int GetBase64Attr(const TiXmlElement* element, const char* name, std::string& value);

  // Attribute writers. Numbers are written with '.' whatever the locale; floats in the shortest form that
  // reads back as the same value.
  static void SetUIntAttr(TiXmlElement* element, const char* name, uint32_t value);
  static void SetUIntAttrOrNone(TiXmlElement* element, const char* name, uint32_t value);  // ZN_NONE: "none"
  static void SetIntAttr(TiXmlElement* element, const char* name, int32_t value);
  static void SetBoolAttr(TiXmlElement* element, const char* name, bool value);
  static void SetFloatAttr(TiXmlElement* element, const char* name, float value);
  static void SetDoubleAttr(TiXmlElement* element, const char* name, double value);
  static void SetStringAttr(TiXmlElement* element, const char* name, std::string_view text);
  static void SetBase64Attr(TiXmlElement* element, const char* name, std::string_view text);

  // Element access. The finders answer null when the element is null or nothing matches; a null name
  // matches any element.
  static TiXmlElement* FirstChild(const TiXmlElement* element, const char* name);
  static TiXmlElement* NextSibling(const TiXmlElement* element, const char* name);
  static TiXmlElement* NewElement(TiXmlNode* parent, const char* name);  // appended as the last child
  static std::string_view RawAttr(const TiXmlElement* element, const char* name);  // "" when missing

 private:
  int Refuse(std::string why);  // empties the document; answers 1
  int ParseTerminated(std::string text);

  XML_LIMITS limits_;
  std::unique_ptr<TiXmlDocument> document_;
  std::string last_error_;
  int last_error_code_ = 0;
};
