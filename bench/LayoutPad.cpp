// Bytes of padding at the head of the code of a binary: linked first, it
// moves every function after it, and so every loop, by QORM_BENCH_PAD bytes,
// which changes where the loops of the benchmark, of the hand-written lists
// and of the library fall in their cache lines. Never executed. The layout
// without padding links this file empty: the assembler warns about a skip of
// zero bytes.
#if QORM_BENCH_PAD > 0
#define QORM_BENCH_TEXT(x) #x
#define QORM_BENCH_SKIP(x) \
  ".pushsection .text\n.skip " QORM_BENCH_TEXT(x) ", 0xcc\n.popsection\n"

asm(QORM_BENCH_SKIP(QORM_BENCH_PAD));
#endif
