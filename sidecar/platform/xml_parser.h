#pragma once

// An event-driven XML parser: it reports the start and end of each element
// and the character data between them to a delegate, synchronously, while it
// runs, and says whether the document was well-formed; on malformed input it
// stops at the error. Namespace processing is off (a prefixed name is
// reported whole), external entities are never loaded, and the text of CDATA
// sections is not delivered as character data. Backed by expat.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sidecar_platform {

using XMLAttributes = std::vector<std::pair<std::string, std::string>>;

class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    virtual void didStartElement(const std::string& elementName, const XMLAttributes& attributes) = 0;
    // One piece of character data; the parser may split the text of one
    // element into several pieces.
    virtual void foundCharacters(std::string_view characters) = 0;
    virtual void didEndElement(const std::string& elementName) = 0;
};

// Parses the whole document, calling the delegate as it goes. True when the
// document is well-formed XML; on malformed input the parse stops at the
// error and the calls made so far stand.
bool parseXML(std::string_view data, XMLParserDelegate& delegate);

}  // namespace sidecar_platform
