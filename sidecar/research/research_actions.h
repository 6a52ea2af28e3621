#pragma once

#include "host/json_values.h"
#include "research/research_page_fetch.h"

// The actions "documentRead" (the text of a local PDF file), "webSearch" (up
// to eight sources from the RSS web search) and "webRead" (title, text and
// links of a public web page, or the text of a PDF on the web). Returns the
// reply object or throws HostError with the sentence for the user; a file
// that cannot be inspected or read throws a platform error. The page and
// search fetches go over network, each answer through a sink of scan when it
// is given.
Json handleResearchAction(const Json& request, const ResearchNetwork& network, const StreamSinkFactory& scan = {});
