// The web pages' style sheet, served by tgprint itself with the machine's
// own fonts: the framework's sheet loads web fonts from outside, which tells
// outsiders who opens the printer's pages and stalls them without internet.
#include "tgprint/web_page.h"

namespace tg {

namespace {

// The whole sheet is one raw string literal, so its quotes and braces need no escaping, but it
// must never contain )css" or the literal would end early. It names only local font families and
// loads nothing from elsewhere. It covers the header and nav bars, the col-1 to col-12 flex
// columns, form and list tables, banners, badges and meter bars. Below 600 px wide, rows stack and
// form labels sit above their fields. Under a dark colour-scheme preference, the backgrounds,
// links, banners and selects switch to dark colours.
constexpr const char* STYLE_SHEET = R"css(
body { background: #fff; color: #222; font-family: system-ui, "DejaVu Sans", sans-serif; font-size: 16px; line-height: 1.4; margin: 0; }
code, kbd, pre, tt, input, textarea { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 15px; }
a { color: #1a5fb4; }
.header, .header2 { background: #2d2d2d; color: #eee; padding: 4px 12px; }
div.nav { display: flex; flex-wrap: wrap; align-items: center; gap: 4px; }
div.nav img { height: 28px; vertical-align: middle; }
.header a.btn, .header a.btn:visited, .header2 a.btn, .header2 a.btn:visited { color: #eee; padding: 6px 10px; text-decoration: none; border-radius: 4px; }
.header a.btn:hover, .header2 a.btn:hover { background: #555; }
.header span.active, .header2 span.active { background: #555; color: #fff; padding: 6px 10px; border-radius: 4px; }
span.spacer { flex: 1; }
.content { padding: 12px; max-width: 1100px; margin: 0 auto; }
.row { display: flex; flex-wrap: wrap; gap: 12px; margin-bottom: 12px; }
.row [class^="col-"] { box-sizing: border-box; min-width: 0; }
.col-1 { flex: 1 1 8%; } .col-2 { flex: 1 1 16%; } .col-3 { flex: 1 1 25%; } .col-4 { flex: 1 1 33%; }
.col-5 { flex: 1 1 41%; } .col-6 { flex: 1 1 48%; } .col-7 { flex: 1 1 58%; } .col-8 { flex: 1 1 66%; }
.col-9 { flex: 1 1 75%; } .col-10 { flex: 1 1 83%; } .col-11 { flex: 1 1 91%; } .col-12 { flex: 1 1 100%; }
h1.title, h2.title { margin: 8px 0; } h1.title { font-size: 26px; } h2.title { font-size: 20px; }
.title a:link, .title a:visited { color: inherit; text-decoration: none; }
.content a.btn, .content a.btn:visited, button, input[type=submit], select, .title a.btn {
  background: #1a5fb4; color: #fff; border: 0; border-radius: 4px; padding: 6px 12px; margin: 2px; font-size: 15px;
  text-decoration: none; display: inline-block; cursor: pointer; }
.content a.btn:hover, button:hover, input[type=submit]:hover { background: #164f96; }
select { background: #eee; color: #222; border: 1px solid #999; }
input[type=email], input[type=number], input[type=password], input[type=tel], input[type=text], textarea {
  border: 1px solid #999; border-radius: 4px; padding: 4px 6px; max-width: 100%; box-sizing: border-box; }
.banner { background: #fff3c4; border: 1px solid #d8b600; border-radius: 4px; padding: 8px 12px; margin: 8px 0; }
table.form th { text-align: right; vertical-align: top; padding: 4px 8px 4px 0; font-weight: bold; }
table.form td { padding: 4px 0; }
table.list { border-collapse: collapse; width: 100%; }
table.list th { background: #2d2d2d; color: #eee; text-align: left; padding: 6px; }
table.list td { padding: 6px; vertical-align: top; }
table.list tr:nth-child(even) { background: #f2f2f2; }
table.meter { border-collapse: collapse; width: 100%; }
table.meter td, table.meter th { border: 1px solid #999; padding: 2px 4px; }
span.badge { background: #1a5fb4; color: #fff; border-radius: 8px; padding: 0 6px; font-size: 13px; }
span.bar { display: inline-block; height: 12px; background: #1a5fb4; }
img.idle, img.processing, img.stopped { height: 64px; }
.shaded { background: #f2f2f2; }
div.log pre { white-space: pre-wrap; font-size: 13px; }
.footer { border-top: 1px solid #ccc; color: #555; font-size: 14px; padding: 12px; text-align: center; }
@media (max-width: 600px) {
  .row { display: block; }
  table.form th { text-align: left; display: block; }
  table.form td { display: block; }
}
@media (prefers-color-scheme: dark) {
  body { background: #1e1e1e; color: #ddd; }
  a { color: #8ab4f8; }
  table.list tr:nth-child(even), .shaded { background: #2a2a2a; }
  .banner { background: #4a3f00; border-color: #8a7400; }
  select { background: #333; color: #ddd; }
}
)css";

}  // namespace

// Added before PAPPL adds its own at start, which it then leaves: a
// resource's path is taken by the first one added.
void serve_own_style_sheet(pappl_system_t* system) { papplSystemAddResourceString(system, "/style.css", "text/css", STYLE_SHEET); }

}  // namespace tg
