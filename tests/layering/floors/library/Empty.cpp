// A source for the library of a floors case; never compiled.
namespace qv {}
