/* The three iconv functions zbar's QR decoder calls, for its Windows build:
 * mingw-w64 has no iconv and Debian packages none for it. Conversions go
 * through Windows' own code pages (see iconv.c). Part of Tallybox's build
 * of zbar; Apache-2.0 like the rest of Tallybox. */
#ifndef TALLYBOX_ZBAR_ICONV_H_
#define TALLYBOX_ZBAR_ICONV_H_

#include <stddef.h>

typedef void* iconv_t;

/* A converter from `fromcode` to `tocode` (names as iconv knows them:
 * UTF-8, ISO8859-1 to -15, SJIS, BIG-5, CP437, GBK, GB18030), or
 * (iconv_t)-1 with errno EINVAL for a name without a Windows code page. */
iconv_t iconv_open(const char* tocode, const char* fromcode);

/* Converts all of *inbytesleft bytes at *inbuf at once, advancing both
 * buffers, and returns 0; (size_t)-1 with errno EILSEQ for input invalid in
 * its code page, E2BIG when the output does not fit (nothing is consumed
 * then). A null inbuf resets nothing (there is no state) and returns 0. */
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);

int iconv_close(iconv_t cd);

#endif /* TALLYBOX_ZBAR_ICONV_H_ */
