/*
 * Checks DeclaredCharset first on short hand-written heads, then on whole documents from
 * BuildReport, so the reader of the declaration and the generator that writes it are held to the
 * same label. Heads without a usable declaration must give kDefaultCharset.
 */
#include "documents/document_charset.h"

#include <gtest/gtest.h>

#include "documents/report_generator.h"

// The character set a document is served in, from its own declaration.

namespace lumbra {
namespace {

// Labels are expected in lower case however the document spells them: "UTF-8" must come back as
// "utf-8".
TEST(DocumentCharset, TheHeadsDeclarationNamesTheSet) {
    const struct {
        const char* m_pWhat;
        const char* m_pDocument;
        const char* m_pCharset;
    } cases[] = {
        {"a protocol's head",
         "<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=windows-1251\"></HEAD>",
         "windows-1251"},
        {"the report's head",
         "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">", "utf-8"},
        {"upper case, no quotes, space", "<HEAD><META CHARSET = UTF-8 >", "utf-8"},
        {"single quotes", "<meta charset='koi8-r'>", "koi8-r"},
        {"content in upper case",
         "<meta http-equiv=content-type content='text/html;CHARSET=UTF-8'>", "utf-8"},
        {"a meta before it without one",
         "<meta name=\"author\" content=\"x\"><meta charset=\"utf-8\">", "utf-8"},
        {"no declaration", "<html><head><title>x</title></head>", kDefaultCharset},
        {"nothing at all", "", kDefaultCharset},
        {"a charset that is no label", "<meta charset=\"\">", kDefaultCharset},
        {"a charset word outside a meta", "<title>charset=utf-8</title>", kDefaultCharset},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.m_pCharset, DeclaredCharset(c.m_pDocument)) << c.m_pWhat;
    }
    // Beyond the browser's pre-scan a declaration counts for nothing.
    std::string beyond(kCharsetScanBytes, ' ');
    // The spaces fill offsets 0 to kCharsetScanBytes - 1, so the tag begins at the first byte past
    // the scan.
    beyond.append("<meta charset=\"utf-8\">");
    EXPECT_EQ(kDefaultCharset, DeclaredCharset(beyond));
}

TEST(DocumentCharset, EveryProtocolIsWindows1251) {
    CElemGroup groups[kReportGroupCount];
    // Two modes by two models give four reports. The groups stay as constructed, and each report
    // gets a new context, so nothing carries over from the one before.
    for (int nMode : {0, 1}) {
        for (int nModel : {3, 4}) {
            CReportContext context;
            EXPECT_EQ("windows-1251",
                      DeclaredCharset(BuildReport(nMode, groups, nModel, 1, context)))
                << nMode << "/" << nModel;
        }
    }
}

}  // namespace
}  // namespace lumbra
