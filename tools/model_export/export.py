"""Exports the speech model's original weights into the runner's three files.

From a folder of the model in the Transformers layout (config.json, tokenizer.json,
model.safetensors) it writes, into OUT_DIR:
  encoder-model.int8.onnx        "audio_signal" [B,128,T] f32, "length" [B] i64
                                 -> "outputs" [B,1024,T'] f32, "encoded_lengths" [B] i64
  decoder_joint-model.int8.onnx  "encoder_outputs" [B,1024,1] f32, "targets" [B,1] i32,
                                 "target_length" [B] i32, "input_states_1/2" [2,B,640] f32
                                 -> "outputs" [B,1,1,8198] f32, "prednet_lengths" [B] i32,
                                 "output_states_1/2" [2,B,640] f32
  vocab.txt                      "piece id" lines, the tokenizer's pieces in id order, then blank

Usage: export.py SOURCE_DIR OUT_DIR [--float32-only]; scripts/model runs it through prepare.py.
"""
import argparse
import json
import logging
import os
import shutil
import sys
import tempfile
import warnings

import torch
from torch import nn

OPSET = 17
# Only the matrix products are quantized: the convolutions and the rest stay in float32. On the
# project's speech set this keeps the word error rate within a point of the float32 model's,
# where quantizing the convolutions too loses Portuguese sentences.
QUANTIZED_OPS = ["MatMul", "Gemm"]


class Encoder(nn.Module):
    def __init__(self, model):
        super().__init__()
        self.encoder = model.encoder

    def forward(self, audio_signal, length):
        features = audio_signal.transpose(1, 2)
        frames = torch.arange(features.shape[1], device=features.device)
        mask = frames[None, :] < length[:, None]
        out = self.encoder(input_features=features, attention_mask=mask, output_attention_mask=True)
        return out.last_hidden_state.transpose(1, 2), out.attention_mask.sum(-1).to(torch.int64)


class DecoderJoint(nn.Module):
    def __init__(self, model):
        super().__init__()
        self.encoder_projector = model.encoder_projector
        self.embedding = model.decoder.embedding
        self.lstm = model.decoder.lstm
        self.decoder_projector = model.decoder.decoder_projector
        self.activation = model.joint.activation
        self.head = model.joint.head

    def forward(self, encoder_outputs, targets, target_length, input_states_1, input_states_2):
        frame = self.encoder_projector(encoder_outputs.transpose(1, 2))  # [B,1,640]
        embedded = self.embedding(targets.to(torch.int64))  # [B,1,640]
        predicted, (h, c) = self.lstm(embedded, (input_states_1, input_states_2))
        predicted = self.decoder_projector(predicted)  # [B,1,640]
        joint = self.activation(frame[:, :, None, :] + predicted[:, None, :, :])
        return self.head(joint), target_length, h, c


def log(text):
    print(f"[export] {text}", file=sys.stderr, flush=True)


def export_encoder(model, path):
    signal = torch.randn(1, 128, 200)
    length = torch.tensor([200], dtype=torch.int64)
    torch.onnx.export(
        Encoder(model), (signal, length), path, dynamo=False, opset_version=OPSET,
        input_names=["audio_signal", "length"], output_names=["outputs", "encoded_lengths"],
        dynamic_axes={"audio_signal": {0: "batch", 2: "time"}, "length": {0: "batch"},
                      "outputs": {0: "batch", 2: "frames"}, "encoded_lengths": {0: "batch"}},
        do_constant_folding=True)


def export_decoder_joint(model, path):
    config = model.config
    layers, hidden = config.num_decoder_layers, config.decoder_hidden_size
    inputs = (torch.randn(1, config.encoder_config.hidden_size, 1),
              torch.tensor([[config.blank_token_id]], dtype=torch.int32),
              torch.tensor([1], dtype=torch.int32),
              torch.zeros(layers, 1, hidden), torch.zeros(layers, 1, hidden))
    torch.onnx.export(
        DecoderJoint(model), inputs, path, dynamo=False, opset_version=OPSET,
        input_names=["encoder_outputs", "targets", "target_length", "input_states_1",
                     "input_states_2"],
        output_names=["outputs", "prednet_lengths", "output_states_1", "output_states_2"],
        dynamic_axes={"encoder_outputs": {0: "batch"}, "targets": {0: "batch"},
                      "target_length": {0: "batch"}, "input_states_1": {1: "batch"},
                      "input_states_2": {1: "batch"}, "outputs": {0: "batch"},
                      "prednet_lengths": {0: "batch"}, "output_states_1": {1: "batch"},
                      "output_states_2": {1: "batch"}},
        do_constant_folding=True)


def write_vocabulary(source, blank_id, path):
    with open(os.path.join(source, "tokenizer.json"), encoding="utf-8") as f:
        pieces = json.load(f)["model"]["vocab"]
    by_id = sorted(pieces.items(), key=lambda item: item[1])
    if [i for _, i in by_id] != list(range(blank_id)):
        raise SystemExit(f"tokenizer.json does not hold ids 0..{blank_id - 1} exactly")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for piece, i in by_id:
            if " " in piece or "\n" in piece:
                raise SystemExit(f"token {i} holds white space: {piece!r}")
            f.write(f"{piece} {i}\n")
        f.write(f"<blk> {blank_id}\n")


def quantize(source_path, out_path):
    from onnxruntime.quantization import QuantType, quantize_dynamic
    quantize_dynamic(source_path, out_path, op_types_to_quantize=QUANTIZED_OPS,
                     weight_type=QuantType.QUInt8)


def quiet_tools():
    """The tracer's and quantizer's advice about other kinds of models, and progress bars."""
    warnings.filterwarnings("ignore", category=UserWarning)
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    warnings.filterwarnings("ignore", category=torch.jit.TracerWarning)
    logging.getLogger().setLevel(logging.ERROR)
    os.environ.setdefault("HF_HUB_DISABLE_PROGRESS_BARS", "1")
    from transformers.utils import logging as transformers_logging
    transformers_logging.disable_progress_bar()


def export(source, out, float32_only=False):
    """Writes the runner's files from the original weights in `source` into the folder `out`."""
    quiet_tools()
    from transformers import ParakeetForTDT
    torch.set_grad_enabled(False)
    model = ParakeetForTDT.from_pretrained(source, dtype=torch.float32).eval()
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=out, prefix=".export-") as work:
        log("writing the float32 encoder")
        encoder = os.path.join(work, "encoder", "encoder-model.onnx")
        os.makedirs(os.path.dirname(encoder))
        export_encoder(model, encoder)
        log("writing the float32 decoder-joint network")
        decoder = os.path.join(work, "decoder_joint-model.onnx")
        export_decoder_joint(model, decoder)
        del model
        if float32_only:
            for name in os.listdir(os.path.dirname(encoder)):
                shutil.move(os.path.join(os.path.dirname(encoder), name), os.path.join(out, name))
            shutil.move(decoder, os.path.join(out, "decoder_joint-model.onnx"))
        else:
            log("quantizing the encoder (" + ", ".join(QUANTIZED_OPS) + ")")
            quantize(encoder, os.path.join(out, "encoder-model.int8.onnx"))
            log("quantizing the decoder-joint network")
            quantize(decoder, os.path.join(out, "decoder_joint-model.int8.onnx"))
    with open(os.path.join(source, "config.json"), encoding="utf-8") as f:
        blank_id = json.load(f)["blank_token_id"]
    write_vocabulary(source, blank_id, os.path.join(out, "vocab.txt"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--float32-only", action="store_true",
                        help="write the float32 graphs (encoder-model.onnx, ...) unquantized")
    args = parser.parse_args()
    export(args.source, args.out, args.float32_only)
    log("done")


if __name__ == "__main__":
    main()
