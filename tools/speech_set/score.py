"""Scores transcripts against the speech set with the set's one normalisation (wer.py).

Usage: score.py SET_DIR [TRANSCRIPTS] [--against REFERENCES]
TRANSCRIPTS (standard input when absent) is JSON {"id": "text", ...}; ids may be a part of the
set. They are scored against the set's texts, or against REFERENCES, another such file holding
at least the same ids (to measure how far two systems' transcripts are apart). Prints
{"sentences": {id: wer}, "languages": {language: wer}, "all": wer}, a group's rate being its
word errors over its reference words among the ids given.
"""
import argparse
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wer import word_error_rate  # noqa: E402


def read_texts(path):
    if path is None:
        texts = json.load(sys.stdin)
    else:
        with open(path, encoding="utf-8") as f:
            texts = json.load(f)
    if not isinstance(texts, dict) or not all(isinstance(t, str) for t in texts.values()):
        raise ValueError(f'{path or "standard input"}: expected a JSON object {{"id": "text"}}')
    return texts


def score(sentences, transcripts, references=None):
    by_id = {s["id"]: s for s in sentences}
    unknown = sorted(set(transcripts) - set(by_id))
    if unknown:
        raise ValueError(f"not in the speech set: {', '.join(unknown)}")
    if references is None:
        references = {s["id"]: s["text"] for s in sentences}
    unmatched = sorted(set(transcripts) - set(references))
    if unmatched:
        raise ValueError(f"no reference text for {', '.join(unmatched)}")
    languages = {}
    for language in sorted({by_id[i]["language"] for i in transcripts}):
        ids = [i for i in transcripts if by_id[i]["language"] == language]
        languages[language] = word_error_rate([references[i] for i in ids],
                                              [transcripts[i] for i in ids])
    return {
        "sentences": {i: word_error_rate([references[i]], [transcripts[i]]) for i in transcripts},
        "languages": languages,
        "all": word_error_rate([references[i] for i in transcripts], list(transcripts.values())),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("set_dir", type=Path)
    parser.add_argument("transcripts", nargs="?")
    parser.add_argument("--against", help="reference texts in place of the set's")
    args = parser.parse_args()
    try:
        with open(args.set_dir / "set.json", encoding="utf-8") as f:
            sentences = json.load(f)["sentences"]
        transcripts = read_texts(args.transcripts)
        references = read_texts(args.against) if args.against else None
        result = score(sentences, transcripts, references)
    except (OSError, ValueError, KeyError) as e:
        print(f"score: {e}", file=sys.stderr)
        return 1
    json.dump(result, sys.stdout, indent=1)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
