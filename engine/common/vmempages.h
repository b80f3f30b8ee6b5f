// The pages of the small-block pools: 512 KiB each, cut from 2 MiB spans of address space
// obtained from the system. A page's memory becomes resident only as its blocks are first
// touched, and a returned page gives its memory back to the system at once; its addresses are
// kept for the next page asked for. A process with few spans stays on small pages, which keep
// its resident memory close to what it uses. Once it needs more than kMemPlainSpans, every
// span, those it has and those it gets, is moved onto large pages: data spread over many pages
// then needs few address translations, and the unused part of the pages, resident as well, is
// small beside what is in use. Every call may run on any thread.
#pragma once

#include <cstdint>

constexpr uint32_t kMemPlainSpans = 32; // spans (64 MiB) on small pages at most

// A page of kMemPageSize bytes, aligned to kMemPageSize and reading as zero, or null when
// the system refuses.
void* VMemPageAlloc();
// Returns a page of VMemPageAlloc; its contents are lost.
void VMemPageFree(void* page);
