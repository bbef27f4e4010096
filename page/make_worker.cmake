# Writes the page's service worker, PAGE_DIR/sw.js, from TEMPLATE: its cache is named by a digest
# of every file it keeps (PAGE_FILES, a list of names in PAGE_DIR), so each build has its own.
#   cmake -DPAGE_DIR=... -DTEMPLATE=.../sw.js.in -DPAGE_FILES="a;b" -P make_worker.cmake
set(listing "")
set(quoted "'./'")
foreach(file IN LISTS PAGE_FILES)
  file(SHA256 ${PAGE_DIR}/${file} digest)
  string(APPEND listing "${file} ${digest}\n")
  string(APPEND quoted ", '${file}'")
endforeach()
string(SHA256 PAGE_DIGEST "${listing}")
string(SUBSTRING ${PAGE_DIGEST} 0 16 PAGE_DIGEST)
set(PAGE_FILES ${quoted})
configure_file(${TEMPLATE} ${PAGE_DIR}/sw.js @ONLY)
