/*
 * Runs expat over one complete document in memory and turns its C callbacks into calls on the
 * delegate. parseXML registers the handlers and hands expat a pointer to a ParseState on its own
 * stack, from which each callback recovers the delegate and the CDATA flag. All callbacks run
 * inside the single XML_Parse call, so that state outlives them.
 */
#include "platform/xml_parser.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace sidecar_platform {
namespace {

struct ParseState {
    XMLParserDelegate& delegate;
    bool insideCDATA = false;
};

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(userData);
    XMLAttributes pairs;
    // expat passes names and values alternately in one array ended by null, hence the step of two:
    // a, 1, b, 2, null gives the pairs (a, 1) and (b, 2).
    for (const XML_Char** attribute = attributes; attribute && attribute[0]; attribute += 2)
        pairs.emplace_back(attribute[0], attribute[1]);
    state->delegate.didStartElement(name, pairs);
}

void XMLCALL endElement(void* userData, const XML_Char* name) {
    static_cast<ParseState*>(userData)->delegate.didEndElement(name);
}

// expat's text has no terminating NUL, so length alone bounds it.
void XMLCALL characterData(void* userData, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(userData);
    if (state->insideCDATA) return;
    state->delegate.foundCharacters(std::string_view(text, static_cast<std::size_t>(length)));
}

void XMLCALL startCDATA(void* userData) { static_cast<ParseState*>(userData)->insideCDATA = true; }
void XMLCALL endCDATA(void* userData) { static_cast<ParseState*>(userData)->insideCDATA = false; }

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool parseXML(std::string_view data, XMLParserDelegate& delegate) {
    // XML_Parse takes the length as an int; a larger size would not survive the cast below.
    if (data.size() > static_cast<std::size_t>(INT_MAX)) return false;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) return false;
    ParseState state{delegate};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characterData);
    XML_SetCdataSectionHandler(parser.get(), startCDATA, endCDATA);
    // No external DTD subset or parameter entity is ever read.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // XML_TRUE marks this as the last input, so an element still open at its end is an error.
    return XML_Parse(parser.get(), data.data(), static_cast<int>(data.size()), XML_TRUE) == XML_STATUS_OK;
}

}  // namespace sidecar_platform
