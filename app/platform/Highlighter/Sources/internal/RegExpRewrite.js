// Evaluated in each context before highlight.js. JavaScriptCore's
// regular-expression JIT refuses some repeated groups (two groups each repeated
// at least once, a group repeated a fixed number of times), and a refused
// pattern runs in its bytecode interpreter, several times slower. highlight.js
// joins each mode's patterns into one, so one such group in a number or an
// operator makes the whole of Swift's main pattern interpreted.
//
// This replaces the RegExp constructor with one that hands the engine an
// equivalent form of those groups: the same texts match, tried in the same
// order, with the same groups numbered the same way and holding the same
// values, so highlight.js returns exactly what it would without it. For a
// group G with body B, outside lookbehinds (which match right to left):
//  1. (?:B){m,n}, m >= 1, nothing in B captures: m plain copies of (?:B), then
//     (?:B){0,n-m} as greedy or lazy as before. A repetition's first m rounds
//     are a plain sequence.
//  2. G{n}, n >= 2, no backreference in B: n-1 copies with B's groups made
//     non-capturing, then G once. Groups in a repetition keep the values of
//     its last round.
//  3. (B)+, greedy, nothing in B captures or refers back, and every match of B
//     is one character, or B is `a c*` or `c? a` with a one-character `a` that
//     cannot match the literal character `c` (digits with separators):
//     (?:B)*(B). A text splits into rounds of B one way only, both forms try
//     the longer texts first, and the group holds the last round.
//  4. (?:B) where each alternative of B is one character: the class of their
//     union. The JIT saves its state for every round of a group, in a buffer
//     whose end sends the whole match back to the interpreter (identifiers in
//     Swift's main pattern reach it); it loops over a class without any.
// A pattern this reader does not fully understand is passed on unchanged.
//
// The script's value is the rewriting function, (pattern, flags) -> pattern.
(function () {
  'use strict';
  const NativeRegExp = RegExp;
  // Keeps rewritten patterns small.
  const maximumCopies = 4;
  const maximumDepth = 64;

  class Unsupported extends Error {}

  // A term is {kind, text, quantifier} with kind 'character' (one character;
  // `literal` set when it is one given character), 'other' (assertions),
  // 'backreference' or 'group' ({open, role, alternatives}); role is
  // 'capture', 'plain', 'lookahead' or 'lookbehind'.
  function parse(source, unicode) {
    let at = 0;
    const fail = () => { throw new Unsupported(); };
    const isHex = (text) => /^[0-9a-fA-F]+$/.test(text);

    function alternatives(depth) {
      if (depth > maximumDepth) fail();
      const result = [[]];
      while (at < source.length && source[at] !== ')') {
        if (source[at] === '|') {
          at++;
          result.push([]);
          continue;
        }
        const term = atom(depth);
        term.quantifier = quantifier();
        result[result.length - 1].push(term);
      }
      return result;
    }

    function character(text, literal) { return {kind: 'character', text, literal}; }

    function escape(start) {
      const c = source[at++];
      if (c === undefined) fail();
      if (c === 'b' || c === 'B') return {kind: 'other', text: source.slice(start, at)};
      if (c >= '1' && c <= '9') {
        while (source[at] >= '0' && source[at] <= '9') at++;
        return {kind: 'backreference', text: source.slice(start, at)};
      }
      if (c === 'k') {
        const end = source.indexOf('>', at);
        if (source[at] !== '<' || end < 0) fail();
        at = end + 1;
        return {kind: 'backreference', text: source.slice(start, at)};
      }
      if ('dDwWsStnrfv'.includes(c)) return character(source.slice(start, at));
      if (c === '0') {
        if (source[at] >= '0' && source[at] <= '9') fail();
        return character(source.slice(start, at));
      }
      if (c === 'c') {
        if (!/[a-zA-Z]/.test(source[at] ?? '')) fail();
        at++;
        return character(source.slice(start, at));
      }
      if (c === 'x' || c === 'u') {
        if (c === 'u' && unicode && source[at] === '{') {
          const end = source.indexOf('}', at);
          if (end < 0 || !isHex(source.slice(at + 1, end))) fail();
          at = end + 1;
          return character(source.slice(start, at));
        }
        const digits = c === 'x' ? 2 : 4;
        if (!isHex(source.slice(at, at + digits)) || at + digits > source.length) fail();
        at += digits;
        return character(source.slice(start, at));
      }
      if ((c === 'p' || c === 'P') && unicode) {
        const end = source.indexOf('}', at);
        if (source[at] !== '{' || end < 0) fail();
        at = end + 1;
        return character(source.slice(start, at));
      }
      if (/[a-zA-Z0-9_]/.test(c)) fail();
      return character(source.slice(start, at), c);
    }

    function atom(depth) {
      const start = at;
      const c = source[at++];
      if (c === '\\') return escape(start);
      if (c === '(') {
        let role = 'capture';
        if (source.startsWith('?:', at)) role = 'plain';
        else if (source.startsWith('?=', at) || source.startsWith('?!', at)) role = 'lookahead';
        else if (source.startsWith('?<=', at) || source.startsWith('?<!', at)) role = 'lookbehind';
        else if (source.startsWith('?<', at)) {
          const end = source.indexOf('>', at);
          if (end < 0 || !/^[A-Za-z_$][\w$]*$/.test(source.slice(at + 2, end))) fail();
          at = end + 1;
        } else if (source[at] === '?') fail();
        if (role !== 'capture') at += role === 'lookbehind' ? 3 : 2;
        const open = source.slice(start, at);
        const body = alternatives(depth + 1);
        if (source[at++] !== ')') fail();
        return {kind: 'group', open, role, alternatives: body};
      }
      if (c === '[') {
        while (at < source.length && source[at] !== ']') at += source[at] === '\\' ? 2 : 1;
        if (at++ >= source.length) fail();
        return character(source.slice(start, at));
      }
      if (c === '.') return character(c);
      if (c === '^' || c === '$') return {kind: 'other', text: c};
      if ('*+?'.includes(c)) fail();
      if (c === '{' && /^\{\d+(,\d*)?\}/.test(source.slice(start))) fail();
      // A character outside the basic plane is one character in Unicode mode.
      if (unicode && /[\uD800-\uDBFF]/.test(c) && /[\uDC00-\uDFFF]/.test(source[at] ?? '')) at++;
      return character(source.slice(start, at), source.slice(start, at));
    }

    function quantifier() {
      const start = at;
      let min, max;
      const c = source[at];
      if (c === '*') [min, max] = [0, Infinity];
      else if (c === '+') [min, max] = [1, Infinity];
      else if (c === '?') [min, max] = [0, 1];
      else if (c === '{') {
        const counted = /^\{(\d+)(,(\d*))?\}/.exec(source.slice(at));
        if (!counted) return null;
        min = Number(counted[1]);
        max = counted[2] === undefined ? min : counted[3] === '' ? Infinity : Number(counted[3]);
        at += counted[0].length - 1;
      } else {
        return null;
      }
      at++;
      const lazy = source[at] === '?';
      if (lazy) at++;
      return {text: source.slice(start, at), min, max, lazy};
    }

    const result = alternatives(0);
    if (at !== source.length) fail();
    return result;
  }

  function write(alternatives) {
    return alternatives.map((terms) => terms.map(writeTerm).join('')).join('|');
  }

  function writeTerm(term) {
    const text = term.kind === 'group' ? term.open + write(term.alternatives) + ')' : term.text;
    return text + (term.quantifier ? term.quantifier.text : '');
  }

  function some(alternatives, test) {
    return alternatives.some((terms) => terms.some((term) =>
        test(term) || (term.kind === 'group' && some(term.alternatives, test))));
  }

  const captures = (alternatives) => some(alternatives, (term) => term.kind === 'group' && term.role === 'capture');
  const refersBack = (alternatives) => some(alternatives, (term) => term.kind === 'backreference');

  // Every match is exactly one character.
  function oneCharacter(term) {
    if (term.quantifier) return false;
    if (term.kind === 'character') return true;
    return term.kind === 'group' && term.role === 'plain' &&
        term.alternatives.every((terms) => terms.length === 1 && oneCharacter(terms[0]));
  }

  // `a c*` or `c? a`, where `a` is one character that cannot be the literal
  // character `c` (digits and their separators): a text splits into rounds
  // one way only.
  function separatedDigits(alternatives, flags) {
    if (alternatives.length !== 1 || alternatives[0].length !== 2) return false;
    const [first, second] = alternatives[0];
    const [digit, separator, count] = oneCharacter(first) ? [first, second, Infinity] : [second, first, 1];
    const q = separator.quantifier;
    if (!oneCharacter(digit) || separator.kind !== 'character' || separator.literal === undefined || !q ||
        q.min !== 0 || q.max !== count || q.lazy) {
      return false;
    }
    return !new NativeRegExp('^(?:' + writeTerm(digit) + ')$', flags.replace(/[^isu]/g, '')).test(separator.literal);
  }

  function plain(alternatives) {
    return alternatives.map((terms) => terms.map((term) => term.kind !== 'group' ? term : {
      ...term,
      open: term.role === 'capture' ? '(?:' : term.open,
      role: term.role === 'capture' ? 'plain' : term.role,
      alternatives: plain(term.alternatives),
    }));
  }

  // Up to `count` more rounds.
  function more(count, lazy) {
    const text = count === Infinity ? '*' : count === 1 ? '?' : `{0,${count}}`;
    return {text: text + (lazy ? '?' : ''), min: 0, max: count, lazy};
  }

  // The terms that replace `term`, a group whose body is already rewritten.
  function rewriteGroup(term, original, flags) {
    const q = term.quantifier;
    if (!q || q.min === 0 || (q.min === 1 && q.max === 1) || q.min > maximumCopies) return [term];
    const once = {...term, quantifier: null};
    if (term.role === 'plain' && !captures(original)) {
      const copies = Array(q.min).fill(once);
      return q.max === q.min ? copies : [...copies, {...term, quantifier: more(q.max - q.min, q.lazy)}];
    }
    if ((term.role === 'plain' || term.role === 'capture') && q.min === q.max && !refersBack(original)) {
      const copy = {kind: 'group', open: '(?:', role: 'plain', alternatives: plain(term.alternatives), quantifier: null};
      return [...Array(q.min - 1).fill(copy), once];
    }
    if (term.role === 'capture' && q.min === 1 && q.max === Infinity && !q.lazy && !captures(original) &&
        !refersBack(original) &&
        (original.every((terms) => terms.length === 1 && oneCharacter(terms[0])) || separatedDigits(original, flags))) {
      const rounds = {kind: 'group', open: '(?:', role: 'plain', alternatives: term.alternatives,
                      quantifier: more(Infinity, false)};
      return [asClass(rounds), once];
    }
    return [term];
  }

  // What a one-character term adds to a class, or null.
  function classPart(term) {
    if (term.quantifier) return null;
    if (term.kind === 'group') {
      if (term.role !== 'plain') return null;
      const parts = term.alternatives.map((terms) => terms.length === 1 ? classPart(terms[0]) : null);
      return parts.includes(null) ? null : parts.join('');
    }
    if (term.kind !== 'character' || term.text === '.') return null;
    if (term.text.startsWith('[')) {
      const inside = term.text.slice(1, -1);
      return inside.startsWith('^') || inside.startsWith('-') || inside.endsWith('-') ? null : inside;
    }
    if (term.text.startsWith('\\')) return term.text;
    return /[\\\]\[^-]/.test(term.text) ? '\\' + term.text : term.text;
  }

  // Form 4, where it applies.
  function asClass(term) {
    const part = term.role === 'plain' ? classPart({...term, quantifier: null}) : null;
    return part === null ? term : {kind: 'character', text: '[' + part + ']', quantifier: term.quantifier};
  }

  function rewriteAlternatives(alternatives, flags, insideLookbehind) {
    return alternatives.map((terms) => terms.flatMap((term) => {
      if (term.kind !== 'group') return [term];
      const inside = insideLookbehind || term.role === 'lookbehind';
      const rewritten = {...term, alternatives: rewriteAlternatives(term.alternatives, flags, inside)};
      if (inside) return [rewritten];
      const single = asClass(rewritten);
      return single !== rewritten ? [single] : rewriteGroup(rewritten, term.alternatives, flags);
    }));
  }

  // highlight.js builds many patterns more than once.
  const rewritten = new Map();

  function rewrite(source, flags) {
    if (typeof source !== 'string' || typeof flags !== 'string' || flags.includes('v')) return source;
    // Every form needs a plain group or a repeated one.
    if (!source.includes('(?:') && !/\)[+{]/.test(source)) return source;
    const key = flags + '/' + source;
    let result = rewritten.get(key);
    if (result === undefined) {
      try {
        const tree = parse(source, flags.includes('u'));
        result = write(tree) === source ? write(rewriteAlternatives(tree, flags, false)) : source;
      } catch (error) {
        if (!(error instanceof Unsupported)) throw error;
        result = source;
      }
      rewritten.set(key, result);
    }
    return result;
  }

  function HighlighterRegExp(pattern, flags) {
    if (typeof pattern === 'string') pattern = rewrite(pattern, flags === undefined ? '' : String(flags));
    return new.target ? new NativeRegExp(pattern, flags) : NativeRegExp(pattern, flags);
  }
  HighlighterRegExp.prototype = NativeRegExp.prototype;
  Object.setPrototypeOf(HighlighterRegExp, NativeRegExp);
  globalThis.RegExp = HighlighterRegExp;
  return rewrite;
})()
