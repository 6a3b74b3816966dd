// Turning a path into the plain text of a document: the kind from the file
// name, the size limit, the byte-order mark, line endings, then markup removal.
#pragma once

#include <cstddef>
#include <string>

enum class DocKind { Text = 0, Markdown = 1, Html = 2, Unknown = 3 };

inline constexpr size_t MAX_DOCUMENT_BYTES = 104857600;  // 100 MiB; exactly this much is accepted

// The kind from the extension after the last '.' of the whole path, ASCII case folded.
DocKind doc_kind_from_path(const char* path);

// Drops the CR of every CR LF and turns every other CR into LF, in place.
void normalize_newlines(std::string& text);

// The extracted plain text, or an empty string when the file is missing,
// unreadable, too large or empty (the too-large and size-query cases print a
// "[load] ..." line; the caller prints its own line for an empty result).
std::string load_document(const char* path, DocKind kind);
