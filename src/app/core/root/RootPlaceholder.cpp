// The root library's first source; the start-up files join it.
namespace qv {
int rootLibraryLinked() { return 1; }
}  // namespace qv
