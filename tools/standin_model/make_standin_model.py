#!/usr/bin/python3
"""Writes a tiny stand-in for the speech model: an encoder and a decoder-joint network with the
real model's input and output names, shapes and types, and a vocabulary whose last id is blank.

Behaviour: the encoder averages the normalised log-mel features of each frame over the bands and
over groups of 8 frames (the real model's time stride). The decoder emits blank on quiet frames
and, on loud ones, the tokens of one fixed sentence in order, each with a fixed duration, then
blanks. Its position in the sentence lives in the recurrent states, and it checks that the
"targets" input holds the token it emitted last, so a runner that does not feed states or tokens
back gets "<unk>" or repeated words instead of the sentence.

Usage: make_standin_model.py OUT_DIR [--variant normal|encoder-rank2|empty-lengths|long-duration]
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HIDDEN = 1024          # encoder output channels
STATE = (2, 1, 640)    # decoder LSTM states
DURATIONS = 5          # duration logits after the token logits
LOUD = 0.0             # a frame is loud when its mean normalised energy is above this

SENTENCE = ["\u2581hello", "\u2581wor", "ld", ",", "\u2581it", "\u2581costs", "10", "."]
# Duration index of each sentence token: 0 stays on the frame, d > 0 skips d frames.
SENTENCE_DURATIONS = [1, 0, 2, 0, 1, 3, 0, 2]
TEXT = "hello world, it costs 10."

OTHER_PIECES = ["\u2581a", "5", "\u2581x", "\u2581don", "'", "t", "-", "\u2581ok", "\u2581OK",
                "?", "!", "3", ".5", "<en>"]


def vocabulary():
    pieces = ["<unk>", "<pad>"] + SENTENCE + OTHER_PIECES
    pieces += ["<0x%02X>" % b for b in range(256)]  # byte tokens, as in the real vocabulary
    pieces.append("<blk>")
    return pieces


def encoder(variant):
    nodes = [
        helper.make_node("ReduceMean", ["audio_signal"], ["band_mean"], axes=[1], keepdims=1),
        helper.make_node("AveragePool", ["band_mean"], ["pooled"], kernel_shape=[8], strides=[8],
                         ceil_mode=1),
        helper.make_node("Mul", ["pooled", "channel_weights"], ["encoded"]),
        helper.make_node("Add", ["length", "seven"], ["length_plus"]),
        helper.make_node("Div", ["length_plus", "eight"], ["lengths"]),
    ]
    weights = np.ones((1, HIDDEN, 1), np.float32)
    weights[0, 1:, 0] = np.cos(np.arange(1, HIDDEN, dtype=np.float32) * 0.01)
    inits = [
        numpy_helper.from_array(weights, "channel_weights"),
        numpy_helper.from_array(np.array([7], np.int64), "seven"),
        numpy_helper.from_array(np.array([8], np.int64), "eight"),
    ]
    out_shape = [1, HIDDEN, "frames"]
    if variant == "encoder-rank2":
        nodes.append(helper.make_node("Reshape", ["encoded", "rank2"], ["outputs"]))
        inits.append(numpy_helper.from_array(np.array([HIDDEN, -1], np.int64), "rank2"))
        out_shape = [HIDDEN, "frames"]
    else:
        nodes.append(helper.make_node("Identity", ["encoded"], ["outputs"]))
    if variant == "empty-lengths":
        nodes.append(helper.make_node("Slice", ["lengths", "zero", "zero"], ["encoded_lengths"]))
        inits.append(numpy_helper.from_array(np.array([0], np.int64), "zero"))
    else:
        nodes.append(helper.make_node("Identity", ["lengths"], ["encoded_lengths"]))
    graph = helper.make_graph(
        nodes, "standin_encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, 128, "time"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, out_shape),
         helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, [None])],
        inits)
    return graph


def decoder(variant, pieces):
    vocab_len = len(pieces)
    ids = [pieces.index(p) for p in SENTENCE]
    n = len(ids)
    unk = pieces.index("<unk>")
    blank = vocab_len - 1
    durations = [4] * n if variant == "long-duration" else SENTENCE_DURATIONS
    # One logit row per decoder answer: sentence token k, then blank, then "<unk>".
    table = np.zeros((n + 2, vocab_len + DURATIONS), np.float32)
    for k, (token, duration) in enumerate(zip(ids, durations)):
        table[k, token] = 10.0
        table[k, vocab_len + duration] = 5.0
    table[n, blank] = 10.0
    table[n, vocab_len + 0] = 5.0
    table[n + 1, unk] = 10.0
    table[n + 1, vocab_len + 1] = 5.0
    previous = np.array([blank] + ids, np.int32)  # the token expected in "targets" at position k
    step = np.zeros(STATE, np.float32)
    step[0, 0, 0] = 1.0

    scalar = lambda name, value, dtype: numpy_helper.from_array(np.array(value, dtype), name)
    inits = [
        numpy_helper.from_array(table, "answers"),
        numpy_helper.from_array(previous, "previous"),
        numpy_helper.from_array(step, "step"),
        numpy_helper.from_array(np.array([-1], np.int64), "flat"),
        numpy_helper.from_array(np.array([1, 1, 1, vocab_len + DURATIONS], np.int64), "logit_shape"),
        scalar("zero", 0, np.int64),
        scalar("sentence_len", n, np.int64),
        scalar("unk_row", n + 1, np.int64),
        scalar("loud", LOUD, np.float32),
    ]
    N = helper.make_node
    nodes = [
        N("Reshape", ["encoder_outputs", "flat"], ["enc_flat"]),
        N("Gather", ["enc_flat", "zero"], ["energy"]),
        N("Reshape", ["input_states_1", "flat"], ["h_flat"]),
        N("Gather", ["h_flat", "zero"], ["h0"]),
        N("Reshape", ["input_states_2", "flat"], ["c_flat"]),
        N("Gather", ["c_flat", "zero"], ["c0"]),
        N("Min", ["h0", "c0"], ["position_f"]),
        N("Cast", ["position_f"], ["position_raw"], to=TensorProto.INT64),
        N("Max", ["position_raw", "zero"], ["position_low"]),
        N("Min", ["position_low", "sentence_len"], ["position"]),
        N("Greater", ["energy", "loud"], ["is_loud"]),
        N("Less", ["position", "sentence_len"], ["in_sentence"]),
        N("And", ["is_loud", "in_sentence"], ["emit"]),
        N("Where", ["emit", "position", "sentence_len"], ["row_expected"]),
        N("Reshape", ["targets", "flat"], ["targets_flat"]),
        N("Gather", ["targets_flat", "zero"], ["last_token"]),
        N("Gather", ["previous", "position"], ["expected_last"]),
        N("Equal", ["last_token", "expected_last"], ["last_ok"]),
        N("Not", ["last_ok"], ["last_wrong"]),
        N("And", ["emit", "last_wrong"], ["confused"]),
        N("Where", ["confused", "unk_row", "row_expected"], ["row"]),
        N("Gather", ["answers", "row"], ["logit_row"]),
        N("Reshape", ["logit_row", "logit_shape"], ["outputs"]),
        N("Add", ["input_states_1", "step"], ["output_states_1"]),
        N("Add", ["input_states_2", "step"], ["output_states_2"]),
        N("Identity", ["target_length"], ["prediction_lengths"]),
    ]
    graph = helper.make_graph(
        nodes, "standin_decoder_joint",
        [helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, [1, HIDDEN, 1]),
         helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("input_states_1", TensorProto.FLOAT, list(STATE)),
         helper.make_tensor_value_info("input_states_2", TensorProto.FLOAT, list(STATE))],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT,
                                       [1, 1, 1, vocab_len + DURATIONS]),
         helper.make_tensor_value_info("prediction_lengths", TensorProto.INT32, [1]),
         helper.make_tensor_value_info("output_states_1", TensorProto.FLOAT, list(STATE)),
         helper.make_tensor_value_info("output_states_2", TensorProto.FLOAT, list(STATE))],
        inits)
    return graph


def save(graph, path):
    model = helper.make_model(graph, producer_name="vorlane-standin",
                              opset_imports=[helper.make_opsetid("", 13)])
    onnx.checker.check_model(model)
    tmp = path + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--variant", default="normal",
                        choices=["normal", "encoder-rank2", "empty-lengths", "long-duration"])
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    pieces = vocabulary()
    save(encoder(args.variant), os.path.join(args.out, "encoder-model.int8.onnx"))
    save(decoder(args.variant, pieces), os.path.join(args.out, "decoder_joint-model.int8.onnx"))
    with open(os.path.join(args.out, "vocab.txt"), "w", encoding="utf-8") as f:
        for i, piece in enumerate(pieces):
            f.write("%s %d\n" % (piece, i))


if __name__ == "__main__":
    main()
