// Asking the system to back a large buffer with huge pages before it is first
// touched. Reading a 100 MiB document otherwise costs one page fault per
// 4 KiB, as much time as counting its words. page_advice_posix.cpp is the
// POSIX half; elsewhere the advice may do nothing.
#pragma once

#include <cstddef>

// Advice only: the buffer behaves the same whether or not it is taken.
void advise_huge_pages(void* data, size_t size);
