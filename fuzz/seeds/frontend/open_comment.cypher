/* unterminated comment 
 MATCH (n) RETURN n