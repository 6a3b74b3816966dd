// Lexical markup removal: byte scans, never parsers, that never fail and copy
// whatever they do not recognise.
#pragma once

#include <string>
#include <string_view>

std::string strip_html_tags(std::string_view text);
std::string decode_html_entities(std::string_view text);
std::string strip_markdown(std::string_view text);
