// The mascot: a mushroom with a spotted cap, lines of text beside it, and a
// smiling face holding a screen. One character per pixel: blank is empty,
// G green, C cream.
#include "cli/logo/logo.h"

namespace kelvra::logo {

// The rows are built on the first call and shared by later ones, so callers only get them to read.
// pixelLines copies them before it appends the blank row that an odd count such as these 43 needs,
// which leaves the bottom edge drawn in upper half blocks.
const std::vector<std::string>& mascot() {
  // Which rows are paired shapes the picture. The full-width green line is the 22nd row and so the
  // lower half of its text row, and the cream outline starts with the 23rd in the next one; no
  // character cell has to show both letters. One row more above them would put the two in the same
  // cells, where the second letter is visible only as a background colour. Add or remove rows
  // there in twos.
  static const std::vector<std::string> rows = {
      "           GGGGGGGGGGGGGGGGGGG",
      "          G                   G",
      "         G                G    G            GGGGGGGGGGG",
      "        G    GGG         GGG    G",
      "       G    GGGGG       GGGGG    G",
      "      G     GGGGG        GGG      G         GGGGGGG",
      "     G      GGGGG         G        G",
      "     G       GGG                   G",
      "    G                               G       GGGGGGGGGG",
      "    G              GGG        GGG   G",
      "   G     G         GGG       GGGGG   G",
      "   G    GGG        GGG       GGGGG   G      GGGGG",
      "   G   GGGGG                 GGGGG   G",
      "  G     GGG                   GGG     G",
      "  G      G            G               G     GGGGGGGGG",
      "  G                  GGG              G",
      "  G                 GGGGG             G",
      " G                   GGG               G    GGG",
      " G                    G                G",
      " G                                     G",
      " G                                     G",
      " GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG",
      " GG     CCCCCCCCCCCCCCCCCCCCCC        GG",
      "  GG   C                      C      GG",
      "   GG  C                      C     GG",
      "    G  C                      C     G",
      "       C                      C",
      "       C     CC        CC     C    CCCCCCCCCCCCCCCCCCCC",
      "       C     CC        CC     C    C                  C",
      "       C     CC        CC     C    C                  C",
      "       C                      C    C              CC  C",
      "       C    C            C    C    C             C    C",
      "       C     C          C     CCCCCC           CC     C",
      "       C      CCCCCCCCCC      C    C          C       C",
      "       C                      C    C         C        C",
      "       C                      C    C    CC  C         C",
      "       C                      C    C   C  CC          C",
      "       C                      CCCCCC  C               C",
      "       C                      C    C                  C",
      "       C                      C    C                  C",
      "       C                      C    CCCCCCCCCCCCCCCCCCCC",
      "       C                      C",
      "        CCCCCCCCCCCCCCCCCCCCCC",
  };
  return rows;
}

}  // namespace kelvra::logo
