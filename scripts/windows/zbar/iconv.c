/* iconv over MultiByteToWideChar / WideCharToMultiByte: each call converts
 * a whole buffer, through UTF-16, which is how zbar uses it (one segment of
 * a code's text at a time). See iconv.h. */
#include "iconv.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

struct converter {
  UINT from;
  UINT to;
};

/* The code page of an iconv encoding name; 0 when there is none. Case,
 * '-' and '_' are ignored, as iconv does. */
static UINT code_page(const char* name) {
  static const struct {
    const char* name;
    UINT page;
  } pages[] = {
      {"UTF8", CP_UTF8},   {"ISO88591", 28591}, {"ISO88592", 28592},  {"ISO88593", 28593},
      {"ISO88594", 28594}, {"ISO88595", 28595}, {"ISO88596", 28596},  {"ISO88597", 28597},
      {"ISO88598", 28598}, {"ISO88599", 28599}, {"ISO885913", 28603}, {"ISO885915", 28605},
      {"SJIS", 932},       {"SHIFTJIS", 932},   {"CP932", 932},       {"BIG5", 950},
      {"CP950", 950},      {"CP437", 437},      {"GBK", 936},         {"CP936", 936},
      {"GB18030", 54936},  {"ASCII", 20127},    {"USASCII", 20127},
  };
  char key[16];
  size_t n = 0;
  for (; *name != '\0'; ++name) {
    char c = *name;
    if (c == '-' || c == '_') continue;
    if (n + 1 >= sizeof key) return 0;
    key[n++] = (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  key[n] = '\0';
  for (size_t i = 0; i < sizeof pages / sizeof pages[0]; ++i) {
    if (strcmp(key, pages[i].name) == 0) return pages[i].page;
  }
  return 0;
}

iconv_t iconv_open(const char* tocode, const char* fromcode) {
  struct converter* c;
  UINT to = code_page(tocode);
  UINT from = code_page(fromcode);
  if (to == 0 || from == 0) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  c = malloc(sizeof *c);
  if (c == NULL) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  c->from = from;
  c->to = to;
  return c;
}

/* Only UTF-8 and GB18030 take the flags that reject what cannot be
 * converted; other code pages must be given none. */
static DWORD strict_flags(UINT page, DWORD flags) {
  return page == CP_UTF8 || page == 54936 ? flags : 0;
}

size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft) {
  const struct converter* c = cd;
  wchar_t* wide;
  int wn;
  int n;
  if (inbuf == NULL || *inbuf == NULL || *inbytesleft == 0) return 0;
  if (*inbytesleft > INT_MAX / 4) {
    errno = E2BIG;
    return (size_t)-1;
  }
  wn = MultiByteToWideChar(c->from, strict_flags(c->from, MB_ERR_INVALID_CHARS), *inbuf,
                           (int)*inbytesleft, NULL, 0);
  if (wn <= 0) {
    errno = EILSEQ;
    return (size_t)-1;
  }
  wide = malloc((size_t)wn * sizeof *wide);
  if (wide == NULL) {
    errno = ENOMEM;
    return (size_t)-1;
  }
  MultiByteToWideChar(c->from, strict_flags(c->from, MB_ERR_INVALID_CHARS), *inbuf,
                      (int)*inbytesleft, wide, wn);
  n = WideCharToMultiByte(c->to, strict_flags(c->to, WC_ERR_INVALID_CHARS), wide, wn, NULL, 0, NULL,
                          NULL);
  if (n <= 0) {
    free(wide);
    errno = EILSEQ;
    return (size_t)-1;
  }
  if ((size_t)n > *outbytesleft) {
    free(wide);
    errno = E2BIG;
    return (size_t)-1;
  }
  WideCharToMultiByte(c->to, strict_flags(c->to, WC_ERR_INVALID_CHARS), wide, wn, *outbuf, n, NULL,
                      NULL);
  free(wide);
  *inbuf += *inbytesleft;
  *inbytesleft = 0;
  *outbuf += n;
  *outbytesleft -= (size_t)n;
  return 0;
}

int iconv_close(iconv_t cd) {
  free(cd);
  return 0;
}
