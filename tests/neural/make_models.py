"""Makes the neural tier's test fixtures in OUT_DIR: the SPMU vocabulary of the
tokenizer's small SentencePiece model, ONNX models whose output for any window
is computed independently here with numpy (bag_probability), and models the
program must refuse or that fail for some windows only.

Usage: /usr/bin/python3 make_models.py OUT_DIR
Importable: the end-to-end tests and the benchmark use the reference
functions below (single_piece_words, window_spans, frame, expected_figures)
to compute what the program must print, without any of the program's code.
"""

import os
import struct
import sys

import numpy as np
import onnx
import sentencepiece as spm
from onnx import TensorProto, helper
from sentencepiece import sentencepiece_model_pb2

HERE = os.path.dirname(os.path.abspath(__file__))
SMALL_MODEL = os.path.join(HERE, "..", "tokenizer", "fixtures", "small.model")

WINDOW = 768
WINDOW_TOKENS = WINDOW - 2
STRIDE = 383
SEED = 20261215
OPSET = 17
IR_VERSION = 8
BIAS = 0.125
PAD, CLS, SEP, UNK = 0, 1, 2, 3

# The failing model looks the window's first document token up in a table of
# this many entries: a window that starts with a higher id fails in Run.
SMALL_TABLE = 2000


def model_proto():
    proto = sentencepiece_model_pb2.ModelProto()
    with open(SMALL_MODEL, "rb") as f:
        proto.ParseFromString(f.read())
    return proto


def processor():
    return spm.SentencePieceProcessor(model_file=SMALL_MODEL)


VOCAB_SIZE = len(model_proto().pieces)


def write_vocab(path):
    """The SPMU file of the small model: header, then length, bytes, score, type per piece."""
    pieces = model_proto().pieces
    with open(path, "wb") as f:
        f.write(b"SPMU" + struct.pack("<IIiiii", 1, len(pieces), UNK, CLS, SEP, PAD) + b"\0\0\0\0")
        for p in pieces:
            data = p.piece.encode("utf-8")
            f.write(struct.pack("<H", len(data)) + data + struct.pack("<fB", p.score, p.type))


def single_piece_words():
    """(word, id) for lower-case ASCII words that the small model segments into
    exactly one piece, so a text of n such words is n tokens, token i being
    word i. Sorted by id so the list is the same on every run."""
    sp = processor()
    out = []
    for i in range(sp.get_piece_size()):
        piece = sp.id_to_piece(i)
        word = piece[1:]
        if piece.startswith("\u2581") and len(word) >= 3 and word.isascii() and word.isalpha() and word.islower():
            if sp.encode(word) == [i]:
                out.append((word, i))
    return out


def encode(text):
    """Token ids as the small model gives them, whitespace runs read as one space."""
    return processor().encode(" ".join(text.split()))


def bag_weights():
    rng = np.random.default_rng(SEED)
    return rng.normal(0.0, 0.06, VOCAB_SIZE).astype(np.float32)


def bag_probability(ids, mask, weights=None):
    """The bag model's output for one framed window (768 ids and mask values)."""
    w = (bag_weights() if weights is None else weights)[np.asarray(ids, dtype=np.int64)]
    s = np.float32(np.sum(w * np.asarray(mask, dtype=np.float32), dtype=np.float32))
    z = np.float32(s + np.float32(BIAS))
    return float(np.float32(1.0) / (np.float32(1.0) + np.exp(-z, dtype=np.float32)))


def window_spans(n):
    """(start, length) of every window over n >= 1 tokens."""
    spans = []
    start = 0
    while True:
        spans.append((start, min(n, start + WINDOW_TOKENS) - start))
        if start + WINDOW_TOKENS >= n:
            return spans
        start += STRIDE


def frame(tokens):
    """CLS, tokens, SEP, then PAD; the mask covers CLS to SEP."""
    ids = [CLS] + list(tokens) + [SEP] + [PAD] * (WINDOW - len(tokens) - 2)
    mask = [1] * (len(tokens) + 2) + [0] * (WINDOW - len(tokens) - 2)
    return ids, mask


def window_probabilities(tokens, fails=lambda start, ids: False):
    """One entry per window: the bag model's probability, or -1 where fails() says so."""
    weights = bag_weights()
    out = []
    for start, length in window_spans(len(tokens)):
        ids, mask = frame(tokens[start:start + length])
        out.append(-1.0 if fails(start, ids) else bag_probability(ids, mask, weights))
    return out


def expected_figures(probabilities):
    """(min, mean, max, weighted) as the program computes them: the plain figures
    in single precision in window order, the weighted mean in double precision;
    None when no window produced a probability."""
    good = [np.float32(p) for p in probabilities if p >= 0]
    if not good:
        return None
    total = np.float32(0)
    for p in good:
        total = np.float32(total + p)
    mean = np.float32(total / np.float32(len(good)))
    weights = [abs(float(p) - 0.5) for p in good]
    w_sum = sum(weights)
    if w_sum < 1e-9:
        weighted = sum(float(p) for p in good) / len(good)
    else:
        weighted = sum(float(p) * w for p, w in zip(good, weights)) / w_sum
    return (float(min(good + [np.float32(1)])), float(mean), float(max(good + [np.float32(0)])),
            float(np.float32(weighted)))


def int64_input(name):
    return helper.make_tensor_value_info(name, TensorProto.INT64, [1, WINDOW])


def bag_nodes(ids, mask):
    """Nodes computing sigmoid(sum(weights[ids] * mask) + BIAS) as 'prob', shape [1]."""
    return [
        helper.make_node("Gather", ["weights", ids], ["w"], axis=0),
        helper.make_node("Cast", [mask], ["m"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["w", "m"], ["wm"]),
        helper.make_node("ReduceSum", ["wm", "axes1"], ["s"], keepdims=0),
        helper.make_node("Add", ["s", "bias"], ["z"]),
        helper.make_node("Sigmoid", ["z"], ["prob"]),
    ]


def bag_initializers():
    return [
        helper.make_tensor("weights", TensorProto.FLOAT, [VOCAB_SIZE], bag_weights().tolist()),
        helper.make_tensor("axes1", TensorProto.INT64, [1], [1]),
        helper.make_tensor("bias", TensorProto.FLOAT, [1], [BIAS]),
        helper.make_tensor("shape11", TensorProto.INT64, [2], [1, 1]),
    ]


def save(graph, path):
    model = helper.make_model(graph, producer_name="quorvane-tests",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    onnx.save(model, path)


def bag_model(path, ids="input_ids", mask="attention_mask", out="probability", extra_inputs=()):
    nodes = bag_nodes(ids, mask) + [helper.make_node("Reshape", ["prob", "shape11"], [out])]
    inputs = [int64_input(ids), int64_input(mask)] + [int64_input(n) for n in extra_inputs]
    graph = helper.make_graph(nodes, "bag", inputs,
                              [helper.make_tensor_value_info(out, TensorProto.FLOAT, [1, 1])],
                              bag_initializers())
    save(graph, path)


def two_logits_model(path):
    nodes = bag_nodes("input_ids", "attention_mask") + [
        helper.make_node("Neg", ["prob"], ["negprob"]),
        helper.make_node("Concat", ["negprob", "prob"], ["pair"], axis=0),
        helper.make_node("Reshape", ["pair", "shape12"], ["logits"]),
    ]
    # Without the unused shape11, which the library would warn about on every load.
    inits = [t for t in bag_initializers() if t.name != "shape11"]
    inits.append(helper.make_tensor("shape12", TensorProto.INT64, [2], [1, 2]))
    graph = helper.make_graph(nodes, "two_logits", [int64_input("input_ids"), int64_input("attention_mask")],
                              [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 2])], inits)
    save(graph, path)


def double_output_model(path):
    nodes = bag_nodes("input_ids", "attention_mask") + [
        helper.make_node("Reshape", ["prob", "shape11"], ["prob11"]),
        helper.make_node("Cast", ["prob11"], ["probability"], to=TensorProto.DOUBLE),
    ]
    graph = helper.make_graph(nodes, "double_output", [int64_input("input_ids"), int64_input("attention_mask")],
                              [helper.make_tensor_value_info("probability", TensorProto.DOUBLE, [1, 1])],
                              bag_initializers())
    save(graph, path)


def fails_on_first_token_model(path):
    """The bag model plus a lookup of the window's first document token in a
    table of SMALL_TABLE entries whose value is multiplied by 0: same output as
    the bag model, but Run fails when that token's id is SMALL_TABLE or more."""
    nodes = bag_nodes("input_ids", "attention_mask") + [
        helper.make_node("Slice", ["input_ids", "start1", "end2", "axes1"], ["first"]),
        helper.make_node("Gather", ["small", "first"], ["firstw"], axis=0),
        helper.make_node("ReduceSum", ["firstw", "axes1"], ["firsts"], keepdims=0),
        helper.make_node("Mul", ["firsts", "zero"], ["nothing"]),
        helper.make_node("Add", ["prob", "nothing"], ["prob2"]),
        helper.make_node("Reshape", ["prob2", "shape11"], ["probability"]),
    ]
    inits = bag_initializers() + [
        helper.make_tensor("small", TensorProto.FLOAT, [SMALL_TABLE], [0.5] * SMALL_TABLE),
        helper.make_tensor("start1", TensorProto.INT64, [1], [1]),
        helper.make_tensor("end2", TensorProto.INT64, [1], [2]),
        helper.make_tensor("zero", TensorProto.FLOAT, [1], [0.0]),
    ]
    graph = helper.make_graph(nodes, "fails_on_first_token",
                              [int64_input("input_ids"), int64_input("attention_mask")],
                              [helper.make_tensor_value_info("probability", TensorProto.FLOAT, [1, 1])], inits)
    save(graph, path)


def make_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    write_vocab(os.path.join(out_dir, "vocab.spm.bin"))
    bag_model(os.path.join(out_dir, "bag.onnx"))
    bag_model(os.path.join(out_dir, "three_inputs.onnx"), extra_inputs=["token_type_ids"])
    bag_model(os.path.join(out_dir, "x_y.onnx"), ids="x", mask="y")
    bag_model(os.path.join(out_dir, "upper_case.onnx"), ids="INPUT_IDS", mask="Attention_Mask", out="Score")
    bag_model(os.path.join(out_dir, "input_mask.onnx"), ids="input_ids", mask="input_mask")
    bag_model(os.path.join(out_dir, "two_masks.onnx"), ids="input_mask", mask="attention_mask")
    two_logits_model(os.path.join(out_dir, "two_logits.onnx"))
    double_output_model(os.path.join(out_dir, "double_output.onnx"))
    fails_on_first_token_model(os.path.join(out_dir, "fails_on_first_token.onnx"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_models.py OUT_DIR")
    make_all(sys.argv[1])
