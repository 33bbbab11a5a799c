// The token bound that sizes a summary's context window must never be below
// what a real tokenizer makes of the text, whatever the language or script:
// held here against OpenAI's o200k and cl100k vocabularies and Llama 3's.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { encode as o200k } from "gpt-tokenizer/encoding/o200k_base";
import { encode as cl100k } from "gpt-tokenizer/encoding/cl100k_base";
import llama3Tokenizer from "llama3-tokenizer-js";

const tool = process.env.CORVANE_TOKEN_BOUND;

const TEXTS = {
  English: "[You] So we need to check the numbers for next week, and then talk with the team about it. Okay?",
  "English, one-letter words": "a b c d e f g h i j k l m n o p q r s t u v w x y z",
  Portuguese: "[Ana] Então, vamos decidir o orçamento até sexta-feira, não é? A reunião começa às 9h30.",
  Spanish: "¿Podemos revisar el presupuesto mañana? Sí, claro, después de la reunión con el equipo.",
  German: "Die Besprechung über die Quartalszahlen wurde auf Donnerstagnachmittag verschoben.",
  Russian: "Привет, сегодня мы обсудим бюджет и планы на следующую неделю.",
  Chinese: "我们今天讨论预算和下周的计划。会议在星期五结束。",
  Japanese: "会議は金曜日に終わります。予算については来週話し合いましょう。",
  Korean: "안녕하세요, 오늘 회의에서는 예산에 대해 논의하겠습니다.",
  Hindi: "नमस्ते, आज की बैठक में हम बजट पर चर्चा करेंगे और अगले सप्ताह की योजना बनाएंगे।",
  Thai: "สวัสดีครับ วันนี้เราจะคุยเรื่องงบประมาณ",
  Arabic: "مرحبا، سنناقش اليوم الميزانية وخطط الأسبوع المقبل.",
  emoji: "Great job 🎉🎉🚀 see you 👍🏽 tomorrow 👩‍👩‍👧‍👦 🇧🇷🇵🇹",
  code: 'for (int i = 0; i < n; ++i) { total += xs[i] * 0.5f; } // sum\nconst x = {"a": [1, 2, 3]};',
  numbers: "Revenue was 1234567 in 2024, up 12.5% (Q3: 98,765.43 EUR); call +55 11 91234-5678.",
  "times and labels": "[00:00] [You] Hi.\n[00:06] [Other] Hello!\n[1:02:03] [You] Bye.",
  whitespace: "   \n\n\t  end  \n",
};

const counters = {
  o200k: (text) => o200k(text).length,
  cl100k: (text) => cl100k(text).length,
  llama3: (text) => llama3Tokenizer.encode(text, { bos: false, eos: false }).length,
};

test(
  "the token bound is never below a real tokenizer's count",
  { skip: !tool && "CORVANE_TOKEN_BOUND is not set" },
  () => {
    const names = Object.keys(TEXTS);
    // Each text alone, and all of them as one transcript.
    const texts = [...names.map((name) => TEXTS[name]), names.map((name) => TEXTS[name]).join("\n")];
    const bounds = JSON.parse(execFileSync(tool, { input: JSON.stringify(texts) }).toString());
    const under = [];
    texts.forEach((text, index) => {
      for (const [counter, count] of Object.entries(counters)) {
        const real = count(text);
        if (bounds[index] < real) under.push(`${names[index] ?? "all"}: ${counter} ${real} > bound ${bounds[index]}`);
      }
    });
    assert.deepEqual(under, []);
  },
);
