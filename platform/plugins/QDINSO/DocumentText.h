// DocumentText: the crude reductions of text documents to the plain text
// the viewer draws on its page picture - plain text in its encodings, HTML
// without markup, RTF without control words. Each works on a bounded prefix
// of the file and returns UTF-8. Used inside the render sandbox.
#pragma once

#include <optional>
#include <string>

namespace qd::plugins::inso {

// Plain text as UTF-8: a UTF-8 or UTF-16 byte-order mark is honoured;
// text without one is taken as UTF-8 when it is valid (a sequence cut at
// the end of a prefix is dropped), else as Windows-1252. nullopt for bytes
// that are no text: NULs outside UTF-16, or more than 1 in 100 bytes
// control characters.
std::optional<std::string> DecodeText(const std::string& bytes);

// The text of an HTML page (already decoded to UTF-8): tags removed, the
// contents of head, script and style dropped, block elements as line breaks,
// character references resolved, runs of white space made one space.
std::string HtmlToText(const std::string& html);

// The text of an office document's XML body (Office Open XML's
// word/document.xml or a slide, OpenDocument's content.xml): paragraphs and
// headings (w:p, text:p, text:h, a:p) as line breaks, breaks and tabs as
// such, every other element's text kept, character references resolved,
// as HtmlToText makes of a page.
std::string OfficeXmlToText(const std::string& xml);

// The text of an RTF document: groups of destinations (font and colour
// tables, style sheets, pictures, headers, "\*" groups) skipped, \par and
// \line as line breaks, \'hh in the document's ANSI code page, \uN with its
// fallback characters skipped. nullopt when the bytes do not begin with
// "{\rtf". Nesting deeper than 256 groups ends the text there.
std::optional<std::string> RtfToText(const std::string& rtf);

}  // namespace qd::plugins::inso
