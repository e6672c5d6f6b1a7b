/*
 * Checks is_notebook in both its modes: with true the text is judged as a whole, with false as a
 * beginning that may be cut off anywhere. One sample notebook serves the whole-text cases and a
 * sweep over its beginnings.
 */
#include "detection/recognition/notebook.hpp"

#include <string>

namespace quorvel::detection {
namespace {

// The attachment's string holds brackets, braces and an escaped quote, so a scan that counted
// brackets inside strings would lose its place in the sweep below.
constexpr std::string_view notebook_text =
    R"j({"cells": [{"attachments": {"a.png": {"image/png": "iVBO]}[{\"x"}}, "cell_type": "markdown", "source": ["# T"]},)j"
    R"j( {"cell_type": "code", "outputs": [], "source": "print(1)"}], "metadata": {"kernelspec": {"name": "python3"}},)j"
    R"j( "nbformat": 4, "nbformat_minor": 5})j";

TEST(Notebook, WholeTextsFollowTheStrictReading) {
  struct Case {
    std::string text;
    bool notebook;
  };
  // Null metadata and empty cells pass, but nbformat must be a whole number (4.0 fails),
  // nbformat_minor must be present and each cell needs its cell_type. One byte order mark is
  // accepted, a second is not.
  const Case cases[] = {
      {std::string(notebook_text), true},
      {"\xEF\xBB\xBF" + std::string(notebook_text) + "\n", true},
      {R"({"cells": [], "metadata": null, "nbformat": 4, "nbformat_minor": 0})", true},
      {R"({"cells": [], "metadata": {}, "nbformat": 4})", false},
      {R"({"cells": [{"source": ""}], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})", false},
      {R"({"cells": [], "metadata": {}, "nbformat": 4.0, "nbformat_minor": 5})", false},
      {R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5} x)", false},
      {R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5,})", false},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + std::string(notebook_text), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_notebook(c.text, true), c.notebook) << c.text;
}

TEST(Notebook, BeginningsAreJudgedAsFarAsTheyGo) {
  struct Case {
    std::string_view text;
    bool notebook;
  };
  // A beginning passes once its cells array has opened and nothing read so far contradicts a
  // notebook. A key cut short or metadata alone is not enough, and an object that has already
  // closed is held to the required keys.
  const Case cases[] = {
      {R"j({"cells": [{"cell_type": "code", "source": "print(1)", "outputs": [{"data": {"text/plain": ["12)j", true},
      {R"({"metadata": {}, "cells": [{"cell_type": "markdown"}, {"cell_ty)", true},
      {"\xEF\xBB\xBF {\n \"cells\": [", true},
      {R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5}  )", true},
      {R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5} x)", false},
      {R"({"cells": [], "metadata": {}, "nbformat": 4})", false},
      {R"({"cel)", false},
      {R"({"metadata": {"kernelspec": {"name": )", false},
      {R"({"cells": [{"cell_type": 3}, {"cell_type": "code"}, )", false},
      {R"({"cells": [{"source": []}, )", false},
      {R"({"cells": [{"outputs": [}, )", false},
      {R"({"nbformat": -4, "cells": [)", false},
      {R"({"cells": {"cell_type": "code"}, )", false},
      {R"(["cells", )", false},
      {R"({cells: [)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_notebook(c.text, false), c.notebook) << c.text;
}

TEST(Notebook, EveryBeginningOfANotebookThatOpensItsCellsIsOne) {
  // The first bracket is the one that opens the cells, at index 10, so cells_opened is 11: a cut
  // at 10 must fail and a cut at 11 must pass.
  const std::size_t cells_opened = notebook_text.find('[') + 1;
  for (std::size_t cut = 0; cut < notebook_text.size(); ++cut)
    EXPECT_EQ(is_notebook(notebook_text.substr(0, cut), false), cut >= cells_opened) << cut;
}

}  // namespace
}  // namespace quorvel::detection
