/*
 * Supplies the XSLT 1.0 stylesheet, held as one string literal, that turns a log's XML into an
 * HTML page with a heading, counts per entry type and a table row for each entry. Nothing is
 * computed here; the transformation runs in the browser that opens the log. The element and
 * attribute names it selects must match those in the log files, because XSLT yields empty text or
 * a count of 0 for a name it does not find, not an error.
 */
#include "base/log_stylesheet.h"

std::string_view LogStylesheet() {
  // The text starts right behind the parenthesis because an XML declaration must be the first
  // thing in its document, so a line break there would make the sheet ill-formed. The "xsl"
  // delimiter is needed too: the count expressions contain a parenthesis followed by a quote,
  // which would end a plain raw string.
  return R"xsl(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/document">
    <html>
      <head>
        <meta charset="UTF-8"/>
        <title>Korvanda - <xsl:value-of select="log/@name"/></title>
        <style>
          body { background: #15181e; color: #dfe3ea; font: 14px "DejaVu Sans", sans-serif; margin: 24px; }
          h1 { font-size: 20px; margin: 0 0 4px 0; }
          p.summary { color: #98a1b0; margin: 0 0 16px 0; }
          table { border-collapse: collapse; width: 100%; }
          th { text-align: left; color: #98a1b0; font-weight: normal; border-bottom: 1px solid #454d5b;
               padding: 4px 8px; }
          td { padding: 3px 8px; vertical-align: top; border-bottom: 1px solid #252a33; }
          td.id { color: #98a1b0; text-align: right; width: 4em; }
          td.type { width: 6em; }
          td.text { font-family: "DejaVu Sans Mono", monospace; white-space: pre-wrap; }
          tr.warning td.type, tr.warning td.text { color: #f0c060; }
          tr.error td.type, tr.error td.text { color: #ff7a6b; }
          tr.ux-error td { background: #3a1e22; }
          tr.ux-error td.type, tr.ux-error td.text { color: #ff9d90; font-weight: bold; }
        </style>
      </head>
      <body>
        <h1><xsl:value-of select="log/@name"/></h1>
        <p class="summary">
          Entries: <xsl:value-of select="count(log/logItem)"/> -
          warnings: <xsl:value-of select="count(log/logItem[@type='warning'])"/> -
          errors: <xsl:value-of select="count(log/logItem[@type='error'])"/> -
          user-visible errors: <xsl:value-of select="count(log/logItem[@type='ux-error'])"/>
        </p>
        <table>
          <tr><th>#</th><th>Type</th><th>Entry</th></tr>
          <xsl:for-each select="log/logItem">
            <tr class="{@type}">
              <td class="id"><xsl:value-of select="@id"/></td>
              <td class="type"><xsl:value-of select="@type"/></td>
              <td class="text"><xsl:value-of select="."/></td>
            </tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
)xsl";
}
