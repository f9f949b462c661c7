# Reading an INI file from a script as the launcher reads it: through the operator tool's "get", which
# uses the products' INI engine (first section and key win, quotes and a byte-order mark dropped), so that
# no script has a reader of its own. Source this file with out set to the folder of the built tools.
ini() {  # ini FILE SECTION KEY: prints the value; prints nothing and fails when it is not there
  "$out/tarn-scramble" get "$@"
}
