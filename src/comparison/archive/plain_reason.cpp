#include "comparison/archive/plain_reason.hpp"

namespace quorvel::comparison::archive {

std::string plain_reason(const zip::OpenFailure& failure) {
  using Kind = zip::OpenFailure::Kind;
  switch (failure.kind) {
    case Kind::NoEndRecord:
      return "it is not a complete ZIP archive: the file ends before its list of entries, or never had one";
    case Kind::DirectoryDamaged: return "it is not a complete ZIP archive: its list of entries is damaged";
    case Kind::SplitOverDisks: return "it is one part of a split ZIP archive, which is not supported";
    case Kind::Unreadable: break;
  }
  return failure.text;
}

}  // namespace quorvel::comparison::archive
