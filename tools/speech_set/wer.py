"""The speech set's one text normalisation and its word error rate, shared by the generator and
the scorer so that every figure is computed the same way."""
import re
import unicodedata

import jiwer

_SPACE = re.compile(r"\s+")


def normalise(text):
    """NFC, lower case, punctuation (Unicode category P) removed, white space collapsed.

    Punctuation is removed rather than replaced by a space, so that "7:45" and "sexta-feira" stay
    one word on both sides of a comparison."""
    text = unicodedata.normalize("NFC", text).lower()
    text = "".join(c for c in text if not unicodedata.category(c).startswith("P"))
    return _SPACE.sub(" ", text).strip()


def word_error_rate(references, hypotheses):
    """Word errors over reference words, summed over all the pairs (not a mean of rates)."""
    if len(references) != len(hypotheses):
        raise ValueError(f"{len(references)} references but {len(hypotheses)} hypotheses")
    refs = [normalise(r) for r in references]
    if not refs or any(not r for r in refs):
        raise ValueError("every reference must hold at least one word")
    return float(jiwer.wer(refs, [normalise(h) for h in hypotheses]))
