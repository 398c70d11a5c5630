; Pendrel Lisp standard definitions, loaded at every start of an interpreter with its libraries.
; The text is one progn: definitions take effect in order, and a macro may be used only after
; the functions its expansion calls are defined. Names that begin with "_" are internal.
; Until the end, defun is the special form; then it becomes a macro that also compiles.
(progn

; ---- Standard streams ------------------------------------------------------------------------
(setq *standard-input* nil)
(setq *standard-output* (_make-stream nil nil nil (function _write-stdout)))
(setq *error-output* *standard-output*)

; ---- First macros ----------------------------------------------------------------------------
(defmacro lambda (&rest rest) (list 'function (cons 'lambda rest)))

(defmacro while (test &body body)
  `(loop (if ,test nil (return nil)) ,@body))

(defmacro when (test &body body) `(cond (,test ,@(or body '(nil)))))
(defmacro unless (test &body body) `(cond ((not ,test) ,@(or body '(nil)))))

(defmacro prog1 (first &body rest)
  `(let ((cl::prog1 ,first)) ,@rest cl::prog1))

(defun _prog (op bindings body)
  (let ((inner (if body (list 'block nil (cons 'tagbody body)) '(block nil))))
    (if bindings (list op bindings inner) inner)))
(defmacro prog (bindings &body body) (_prog 'let bindings body))
(defmacro prog* (bindings &body body) (_prog 'let* bindings body))

; ---- Lists -----------------------------------------------------------------------------------
(defun complement (f) (lambda (&rest args) (not (apply f args))))
(defun first (list) (car list))
(defun second (list) (cadr list))
(defun third (list) (caddr list))
(defun rest (list) (cdr list))

(defun last (list)
  (loop (if (atom (cdr list)) (return list)) (setq list (cdr list))))

(defun copy-list (list) (if (consp list) (_copy-list list) list))

(defun copy-tree (tree)
  (if (consp tree)
      (let* ((head (cons nil nil)) (tail head))
        (while (consp tree)
          (rplacd tail (cons (copy-tree (car tree)) nil))
          (setq tail (cdr tail))
          (setq tree (cdr tree)))
        (rplacd tail tree)
        (cdr head))
      tree))

(defun butlast (list &optional (n 1))
  (let ((k (- (length list) n)))
    (if (> k 0) (subseq list 0 k) nil)))

(defun make-list (n &key initial-element)
  (let ((list nil))
    (while (> n 0) (setq list (cons initial-element list)) (setq n (1- n)))
    list))

(defun append (&rest lists) (apply (function _append) lists))

(defun nconc (&rest lists)
  (let ((result nil) (end nil))
    (while lists
      (let ((list (car lists)))
        (if (or (consp list) (and list (null (cdr lists))))
            (progn
              (if end (rplacd end list) (setq result list))
              (if (consp list) (setq end (last list))))))
      (setq lists (cdr lists)))
    result))

(defun revappend (x y) (_revappend x y))

(defun nreconc (x y)
  (while (consp x)
    (let ((next (cdr x)))
      (rplacd x y)
      (setq y x)
      (setq x next)))
  y)

(defun reverse (seq)
  (if (listp seq)
      (revappend seq nil)
      (let* ((n (length seq))
             (result (if (stringp seq) (make-string n) (make-array n)))
             (i 0))
        (while (< i n)
          (_set-aref result i (aref seq (- n i 1)))
          (setq i (1+ i)))
        result)))

(defun member (item list)
  (while (and list (not (equal item (car list)))) (setq list (cdr list)))
  list)

; The walks over one list call the function once per element natively (_member-if and the
; other internal subrs): the same calls in the same order, without evaluating the loop.
(defun member-if (pred list) (_member-if pred list))

(defun member-if-not (pred list) (_member-if-not pred list))

(defun tailp (sub list)
  (loop
    (if (equal sub list) (return t))
    (if (atom list) (return nil))
    (setq list (cdr list))))

(defun adjoin (item list) (if (member item list) list (cons item list)))

; Lists of the cars and of the cdrs of some lists (nil for an exhausted list).
(defun _cars (lists)
  (let* ((head (cons nil nil)) (tail head))
    (while lists
      (rplacd tail (cons (car (car lists)) nil))
      (setq tail (cdr tail))
      (setq lists (cdr lists)))
    (cdr head)))

(defun _cdrs (lists)
  (let* ((head (cons nil nil)) (tail head))
    (while lists
      (rplacd tail (cons (cdr (car lists)) nil))
      (setq tail (cdr tail))
      (setq lists (cdr lists)))
    (cdr head)))

(defun mapcar (f list &rest more)
  (if more
      (let* ((head (cons nil nil)) (tail head))
        (while list
          (rplacd tail (cons (apply f (car list) (_cars more)) nil))
          (setq tail (cdr tail))
          (setq list (cdr list))
          (setq more (_cdrs more)))
        (cdr head))
      (_mapcar1 f list)))

(defun mapc (f list &rest more)
  (if more
      (while list
        (apply f (car list) (_cars more))
        (setq list (cdr list))
        (setq more (_cdrs more)))
      (_mapc1 f list))
  nil)

(defun maplist (f list &rest more)
  (let* ((head (cons nil nil)) (tail head))
    (while list
      (rplacd tail (cons (apply f list more) nil))
      (setq tail (cdr tail))
      (setq list (cdr list))
      (setq more (_cdrs more)))
    (cdr head)))

(defun mapl (f list &rest more)
  (while list
    (apply f list more)
    (setq list (cdr list))
    (setq more (_cdrs more)))
  nil)

(defun some (pred list &rest more)
  (if more
      (loop
        (if (null list) (return nil))
        (if (apply pred (car list) (_cars more)) (return t))
        (setq list (cdr list))
        (setq more (_cdrs more)))
      (_some1 pred list)))

(defun every (pred list &rest more)
  (if more
      (loop
        (if (null list) (return t))
        (if (apply pred (car list) (_cars more)) nil (return nil))
        (setq list (cdr list))
        (setq more (_cdrs more)))
      (_every1 pred list)))

(defun notany (pred list &rest more) (not (apply (function some) pred list more)))
(defun notevery (pred list &rest more) (not (apply (function every) pred list more)))

(defun remove-if (pred list) (_remove-if pred list))

(defun remove-if-not (pred list) (_remove-if-not pred list))
(defun remove (item list) (remove-if (lambda (x) (eq item x)) list))

(defun union (a b) (append (remove-if (lambda (x) (member x b)) a) b))
(defun intersection (a b) (remove-if-not (lambda (x) (member x b)) a))
(defun set-difference (a b) (remove-if (lambda (x) (member x b)) a))
(defun set-exclusive-or (a b) (append (set-difference a b) (set-difference b a)))
(defun subsetp (a b) (every (lambda (x) (member x b)) a))

(defun acons (key datum alist) (cons (cons key datum) alist))
(defun pairlis (keys data &optional alist)
  (append (mapcar (function cons) keys data) alist))

(defun assoc (item alist)
  (loop
    (if (null alist) (return nil))
    (if (and (consp (car alist)) (eq item (car (car alist)))) (return (car alist)))
    (setq alist (cdr alist))))

(defun reduce (f list)
  (if (null list)
      (funcall f)
      (let* ((r (reverse list)) (acc (car r)))
        (setq r (cdr r))
        (while r (setq acc (funcall f (car r) acc)) (setq r (cdr r)))
        acc)))

; ---- Arrays and sequences --------------------------------------------------------------------
(defun array-dimension (array n) (nth n (array-dimensions array)))

(defun vector (&rest items)
  (let* ((v (make-array (length items))) (i 0))
    (while items (_set-aref v i (car items)) (setq items (cdr items)) (setq i (1+ i)))
    v))

(defun vector-push (x v)
  (let ((fp (fill-pointer v)))
    (if (< fp (array-total-size v))
        (progn (_set-aref v fp x) (_set-fill-pointer v (1+ fp)) fp)
        nil)))

(defun vector-pop (v)
  (let ((fp (1- (fill-pointer v))))
    (_set-fill-pointer v fp)
    (aref v fp)))

(defun elt (seq i) (if (consp seq) (nth i seq) (_eltvec seq i)))

; The search behind find, position and count (mode 0, 1, 2): elements of seq from start below
; end, from the end when asked (count ignores it), each tested as pred of its key. The end is
; by default the length, or the fill pointer of a vector that has one (elements past it cannot
; be taken). A list is walked once instead of indexed element by element.
(defun _seq-pred (mode pred seq from-end start end key)
  (let* ((stop (cond (end end)
                     ((and (vectorp seq) (array-has-fill-pointer-p seq)) (fill-pointer seq))
                     (t (length seq))))
         (list-p (listp seq))
         (items (if list-p (nthcdr start seq) nil))
         (i start) (step 1) (n 0))
    (if (and from-end (/= mode 2))
        (progn
          (setq i (1- stop))
          (setq step -1)
          (if list-p
              (let ((k start) (r nil))
                (while (< k stop)
                  (setq r (cons (car items) r))
                  (setq items (cdr items))
                  (setq k (1+ k)))
                (setq items r)))))
    (loop
      (if (if (= step 1) (>= i stop) (< i start)) (return (if (= mode 2) n nil)))
      (let ((x (if list-p (car items) (_eltvec seq i))))
        (if list-p (setq items (cdr items)))
        (if (funcall pred (if key (funcall key x) x))
            (cond ((= mode 0) (return x))
                  ((= mode 1) (return i))
                  (t (setq n (1+ n))))))
      (setq i (+ i step)))))

; The predicate of find, position and count: item compared with test (eql by default), or not
; with test-not.
(defun _item-pred (item test test-not)
  (if test-not
      (lambda (x) (not (funcall test-not item x)))
      (let ((f (if test test (function eql))))
        (lambda (x) (funcall f item x)))))

(defun find-if (pred seq &key from-end (start 0) end key)
  (_seq-pred 0 pred seq from-end start end key))
(defun find-if-not (pred seq &key from-end (start 0) end key)
  (_seq-pred 0 (complement pred) seq from-end start end key))
(defun find (item seq &key from-end (start 0) end key test test-not)
  (_seq-pred 0 (_item-pred item test test-not) seq from-end start end key))
(defun position-if (pred seq &key from-end (start 0) end key)
  (_seq-pred 1 pred seq from-end start end key))
(defun position-if-not (pred seq &key from-end (start 0) end key)
  (_seq-pred 1 (complement pred) seq from-end start end key))
(defun position (item seq &key from-end (start 0) end key test test-not)
  (_seq-pred 1 (_item-pred item test test-not) seq from-end start end key))
(defun count-if (pred seq &key from-end (start 0) end key)
  (_seq-pred 2 pred seq from-end start end key))
(defun count-if-not (pred seq &key from-end (start 0) end key)
  (_seq-pred 2 (complement pred) seq from-end start end key))
(defun count (item seq &key from-end (start 0) end key test test-not)
  (_seq-pred 2 (_item-pred item test test-not) seq from-end start end key))

(defun concatenate (type &rest seqs)
  (let ((parts (mapcar (lambda (s) (coerce s type)) seqs)))
    (cond ((eq type 'string) (apply (function stringcat) parts))
          ((eq type 'list) (apply (function append) parts))
          (t (coerce nil type)))))

; ---- Streams ---------------------------------------------------------------------------------
(defun write-line (string &optional stream)
  (if stream
      (progn (write-string string stream) (write-char #\newline stream))
      (progn (write-string string) (write-char #\newline)))
  string)

(defun make-string-input-stream (string &optional (start 0) end)
  (_make-stream nil nil
    (lambda (mode data)
      (let ((s (car data)) (pos (car (cdr data))) (end (cdr (cdr data))))
        (cond ((>= pos end) nil)
              ((eq mode t)
               (let ((nl pos))
                 (while (and (< nl end) (not (char= (char s nl) #\newline))) (setq nl (1+ nl)))
                 (rplaca (cdr data) (if (< nl end) (1+ nl) nl))
                 (subseq s pos nl)))
              (t (rplaca (cdr data) (1+ pos)) (char s pos)))))
    nil
    (cons string (cons start (if end end (length string))))))

(defun lisp-implementation-type () "Pendrel Lisp")

; ---- Macros built on the list functions ------------------------------------------------------
(defun _case-clause (g clause)
  (let ((keys (car clause)) (body (if (cdr clause) (cdr clause) '(nil))))
    (if (or (eq keys t) (eq keys 'otherwise))
        (cons t body)
        (cons (list 'member g (list 'quote (if (listp keys) keys (list keys)))) body))))

(defmacro case (key &body clauses)
  (let ((g (gensym)))
    `(let ((,g ,key))
       (cond ,@(mapcar (lambda (c) (_case-clause g c)) clauses)))))

(defun _do (op vars end body)
  (let ((bindings nil) (steps nil) (n 0))
    (while vars
      (let ((v (car vars)))
        (if (consp v)
            (progn
              (setq bindings (cons (list (car v) (cadr v)) bindings))
              (if (cddr v)
                  (progn (setq steps (cons (caddr v) (cons (car v) steps))) (setq n (1+ n)))))
            (setq bindings (cons v bindings))))
      (setq vars (cdr vars)))
    (list op (reverse bindings)
          (append (list 'loop (list 'if (car end) (list 'return (cons 'progn (cdr end)))))
                  body
                  (if (> n 0) (list (cons (if (> n 1) 'psetq 'setq) (reverse steps))) nil)))))
(defmacro do (vars end &body body) (_do 'let vars end body))
(defmacro do* (vars end &body body) (_do 'let* vars end body))

(defmacro dolist (spec &body body)
  (let ((g (gensym)) (var (car spec)))
    `(let* ((,g ,(cadr spec)) (,var nil))
       (while ,g
         (setq ,var (car ,g))
         (setq ,g (cdr ,g))
         ,@(if body (list (cons 'tagbody body)) nil))
       ,(caddr spec))))

(defmacro dotimes (spec &body body)
  (let ((g (gensym)) (var (car spec)))
    `(let* ((,g ,(cadr spec)) (,var 0))
       (while (< ,var ,g)
         ,@(if body (list (cons 'tagbody body)) nil)
         (setq ,var (1+ ,var)))
       ,(caddr spec))))

; ---- Documentation and generalised assignment ------------------------------------------------
(defun documentation (symbol &optional (type 'function))
  (cdr (assoc type (get symbol 'doc-string))))

; (_set-docstring symbol [type] string): the type is function when omitted.
(defun _set-docstring (symbol a &optional (b nil given))
  (let* ((type (if given a 'function))
         (string (if given b a))
         (alist (get symbol 'doc-string))
         (entry (assoc type alist)))
    (if entry
        (rplacd entry string)
        (_putprop symbol 'doc-string (acons type string alist)))
    string))

(defmacro defsetf (accessor updater &optional doc)
  (list 'progn
        (list '_putprop (list 'quote accessor) ''_setf_expansion_ (list 'quote updater))
        (if doc (list '_set-docstring (list 'quote accessor) ''setf doc) nil)
        (list 'quote accessor)))

; (updater args... value) for a place with a stored updater; a macro place is expanded first.
(defun _setf-form (place value)
  (if (symbolp place)
      (list 'setq place value)
      (let ((updater (get (car place) '_setf_expansion_)))
        (if updater
            (cons updater (append (cdr place) (list value)))
            (let ((expansion (macroexpand-1 place)))
              (if (eq expansion place)
                  (cons (intern (stringcat "(setf " (string (car place)) ")"))
                        (append (cdr place) (list value)))
                  (_setf-form expansion value)))))))

(defmacro setf (&rest pairs)
  (let ((forms nil))
    (while pairs
      (setq forms (cons (_setf-form (car pairs) (cadr pairs)) forms))
      (setq pairs (cddr pairs)))
    (if (cdr forms) (cons 'progn (reverse forms)) (car forms))))

(defmacro push (item place) `(setf ,place (cons ,item ,place)))
(defmacro pushnew (item place) `(setf ,place (adjoin ,item ,place)))
(defmacro pop (place) `(prog1 (car ,place) (setf ,place (cdr ,place))))

; All values first, into a fresh list, then the assignments in order.
(defun _pset (op pairs)
  (let ((g (gensym)) (places nil) (values nil))
    (while pairs
      (setq places (cons (car pairs) places))
      (setq values (cons (cadr pairs) values))
      (setq pairs (cddr pairs)))
    (append (list 'let (list (list g (cons 'list (reverse values)))))
            (mapcar (lambda (p) (list 'progn (list op p (list 'car g)) (list 'setq g (list 'cdr g))))
                    (reverse places))
            '(nil))))
(defmacro psetq (&rest pairs) (_pset 'setq pairs))
(defmacro psetf (&rest pairs) (_pset 'setf pairs))

(defun _setcar (list value) (rplaca list value) value)
(defun _setcdr (list value) (rplacd list value) value)
(defun _setcadr (list value) (rplaca (cdr list) value) value)
(defun _setcddr (list value) (rplacd (cdr list) value) value)
(defun _setcaddr (list value) (rplaca (cddr list) value) value)
(defun _setcdddr (list value) (rplacd (cddr list) value) value)
(defun _setnth (n list value) (rplaca (nthcdr n list) value) value)
(defun _setelt (seq i value)
  (if (consp seq)
      (progn (rplaca (nthcdr i seq) value) value)
      (_set-eltvec seq i value)))

(defsetf symbol-value set)
(defsetf car _setcar)
(defsetf first _setcar)
(defsetf cdr _setcdr)
(defsetf cadr _setcadr)
(defsetf second _setcadr)
(defsetf cddr _setcddr)
(defsetf caddr _setcaddr)
(defsetf third _setcaddr)
(defsetf cdddr _setcdddr)
(defsetf nth _setnth)
(defsetf aref _set-aref)
(defsetf char _set-aref)
(defsetf row-major-aref _set-row-major-aref)
(defsetf elt _setelt)
(defsetf fill-pointer _set-fill-pointer)
(defsetf get _putprop)
(defsetf symbol-function _set-symbol-function)
(defsetf macro-function _set-macro-function)
(defsetf documentation _set-docstring)

; ---- Structures ------------------------------------------------------------------------------
(defmacro defstruct (name &rest fields)
  (let* ((sname (string name))
         (tag (intern (stringcat "struct-" sname)))
         (specs (mapcar (lambda (f) (if (consp f) f (list f nil))) fields))
         (forms nil)
         (i 1))
    (push (list 'defun (intern (stringcat "make-" sname)) (cons '&key specs)
                (cons 'list (cons (list 'quote tag) (mapcar (function car) specs))))
          forms)
    (push (list 'defun (intern (stringcat sname "-p")) '(object)
                (list 'and '(consp object) (list 'eq '(car object) (list 'quote tag))))
          forms)
    (dolist (s specs)
      (let ((accessor (intern (stringcat sname "-" (string (car s))))))
        (push (list 'defun accessor '(object) (list 'nth i 'object)) forms)
        (push (list '_putprop (list 'quote accessor) ''_setf_expansion_
                    (list 'quote (list 'lambda '(object value) (list '_setnth i 'object 'value))))
              forms)
        (setq i (1+ i))))
    (cons 'progn (reverse (cons sname forms)))))

; ---- The optimiser ---------------------------------------------------------------------------
(defun _compile-list (forms) (mapcar (function _compile-form) forms))

(defun _compile-setq (args)
  (let* ((head (cons nil nil)) (tail head))
    (while args
      (rplacd tail (if (cdr args)
                       (list (car args) (_compile-form (cadr args)))
                       (list (car args))))
      (setq tail (last tail))
      (setq args (cddr args)))
    (cdr head)))

; The arguments of a built-in, optimised where they are evaluated.
(defun _compile-special (op args)
  (cond ((member op '(if progn loop and or return)) (_compile-list args))
        ((member op '(block return-from let let*))
         (if (consp args) (cons (car args) (_compile-list (cdr args))) args))
        ((eq op 'cond) (mapcar (lambda (c) (if (consp c) (_compile-list c) c)) args))
        ((eq op 'setq) (_compile-setq args))
        ((eq op 'tagbody) (mapcar (lambda (s) (if (symbolp s) s (_compile-form s))) args))
        ((special-form-p op) args)
        (t (_compile-list args))))

(defun _compile-call (op args form)
  (cond ((and (or (eq op 'progn) (eq op 'and) (eq op 'or)) (consp args) (null (cdr args)))
         (_compile-form (car args)))
        ((and (eq op 'if) (consp args) (constantp (car args)))
         (_compile-form (if (car args) (cadr args) (caddr args))))
        ((and (eq op 'if) (consp (cddr args)) (null (caddr args)) (null (cdddr args)))
         (_compile-form (list 'if (car args) (cadr args))))
        ((and (eq op 'and) (consp args) (constantp (car args)))
         (if (car args) (_compile-form (cons 'and (cdr args))) nil))
        ((and (eq op 'or) (consp args) (constantp (car args)))
         (if (car args) (car args) (_compile-form (cons 'or (cdr args)))))
        ((and (or (eq op 'let) (eq op 'let*)) (consp args) (null (car args)))
         (_compile-form (cons 'progn (cdr args))))
        ((macro-function op) (_compile-form (macroexpand form)))
        (t (let ((def (symbol-function op)))
             (if (consp def)
                 (cons op (_compile-list args))
                 (cons def (_compile-special op args)))))))

(defun _compile-form (form)
  (if (and (consp form) (car form) (symbolp (car form)))
      (_compile-call (car form) (cdr form) form)
      form))

(defun compile (name &optional (definition nil given))
  (let* ((macro (if given nil (macro-function name)))
         (def (cond (given definition) (macro macro) (t (symbol-function name)))))
    (if (and (consp def) (eq (car def) 'lambda))
        (let ((compiled (cons 'lambda (cons (cadr def) (_compile-list (cddr def))))))
          (cond ((null name) compiled)
                (macro (_set-macro-function name compiled) name)
                (t (_set-symbol-function name compiled) name)))
        nil)))

; ---- defun compiles from now on -------------------------------------------------------------
(defmacro defun (name params &body body)
  (let ((doc nil))
    (if (and (stringp (car body)) (cdr body))
        (progn (setq doc (car body)) (setq body (cdr body))))
    (list 'progn
          (if doc (list '_set-docstring (list 'quote name) ''function doc) nil)
          (list '_set-symbol-function (list 'quote name)
                (list 'quote (cons 'lambda (cons params body))))
          (list 'compile (list 'quote name))
          (list 'quote name))))

(compile 'first) (compile 'second) (compile 'third) (compile 'rest) (compile 'last)
(compile 'butlast) (compile 'make-list) (compile 'copy-list) (compile 'copy-tree)
(compile 'append) (compile 'nconc) (compile 'revappend) (compile 'nreconc) (compile 'reverse)
(compile 'member) (compile 'member-if) (compile 'member-if-not) (compile 'tailp)
(compile 'adjoin) (compile 'union) (compile 'intersection) (compile 'set-difference)
(compile 'set-exclusive-or) (compile 'subsetp) (compile 'mapc) (compile 'mapcar)
(compile 'mapl) (compile 'maplist) (compile 'some) (compile 'every) (compile 'remove)
(compile 'remove-if) (compile 'remove-if-not) (compile 'notany) (compile 'notevery)
(compile 'acons) (compile 'pairlis) (compile 'assoc) (compile 'array-dimension)
(compile 'vector) (compile 'vector-push) (compile 'vector-pop) (compile 'elt)
(compile '_seq-pred) (compile 'find-if) (compile 'find-if-not) (compile 'find)
(compile 'position-if) (compile 'position-if-not) (compile 'position) (compile 'count-if)
(compile 'count-if-not) (compile 'count) (compile 'reduce) (compile 'concatenate)
(compile 'defsetf) (compile 'setf) (compile '_setcar) (compile '_setcdr) (compile '_setcadr)
(compile '_setcddr) (compile '_setcaddr) (compile '_setcdddr) (compile '_setnth)
(compile '_setelt) (compile '_set-symbol-function) (compile '_set-macro-function)
(compile '_set-docstring) (compile 'push) (compile 'pushnew) (compile 'pop) (compile 'psetq)
(compile 'lisp-implementation-type) (compile 'documentation) (compile '_compile-form)
(compile 'compile)
; and the internal helpers of the definitions above
(compile '_cars) (compile '_cdrs) (compile '_item-pred) (compile '_setf-form) (compile '_pset)
(compile '_do) (compile '_prog) (compile '_case-clause) (compile '_compile-list)
(compile '_compile-setq) (compile '_compile-special) (compile '_compile-call)

; ---- Frames: prototype-based objects ---------------------------------------------------------
; A frame is (nil . slots): slots is an association list, newest first; the slot :_proto holds
; the prototype.
(defun _setslot (frame name value)
  (let ((entry (assoc name (cdr frame))))
    (if entry
        (rplacd entry value)
        (rplacd frame (cons (cons name value) (cdr frame))))
    value))

(defun slot (frame name)
  (loop
    (if (null frame) (return nil))
    (let ((entry (assoc name (cdr frame))))
      (if entry (return (cdr entry)))
      (setq frame (cdr (assoc :_proto (cdr frame)))))))

(defsetf slot _setslot)

(defun newframe (&rest args)
  (let ((frame (list nil)))
    (if (and args (not (keywordp (car args))))
        (progn (_setslot frame :_proto (car args)) (setq args (cdr args))))
    (while args
      (_setslot frame (car args) (cadr args))
      (setq args (cddr args)))
    frame))

(defun cloneframe (frame)
  (cons (car frame) (mapcar (lambda (entry) (cons (car entry) (cdr entry))) (cdr frame))))

(defun inherit-p (frame p)
  (loop
    (if (null frame) (return nil))
    (if (eq frame p) (return t))
    (setq frame (cdr (assoc :_proto (cdr frame))))))

(defun _method-params (params)
  (if (member '&key params) (append params '(this)) (append params '(&key this))))

(defmacro defmethod (frame slot params &body body)
  (let ((doc nil))
    (if (and (stringp (car body)) (cdr body))
        (progn (setq doc (car body)) (setq body (cdr body))))
    (list 'progn
          (if doc (list '_set-docstring slot ''function doc) nil)
          (list '_setslot frame slot
                (list 'function (cons 'lambda (cons (_method-params params)
                                                    (_compile-list body)))))
          (list 'quote (list 'slot frame slot)))))

(defmacro callmethod (object slot-form &rest args)
  (let ((g (gensym)))
    `(let ((,g ,object))
       (funcall (slot ,g (eval ,slot-form)) ,@args :this ,g))))

(defmacro callmethodof (object frame slot-form &rest args)
  (let ((g (gensym)))
    `(let ((,g ,object))
       (funcall (slot ,frame (eval ,slot-form)) ,@args :this ,g))))

t)
